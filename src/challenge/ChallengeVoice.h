#pragma once

#include "speech/output/VoiceFailover.h"
#include "challenge/ChallengeReader.h"

#include <QString>

#include <functional>
#include <memory>

class ChallengeCloudVoice;
class ChallengeSessionPresence;
class ChallengeSystemVoice;

// The task reader: the streaming cloud voice when the learner is signed in,
// the system voice otherwise, and the system voice again whenever the cloud
// voice cannot start or fails (then for the rest of that text).
class ChallengeVoice : public ChallengeReader {
public:
    // `speaker` gives the cloud speaker of the voice style the user chose.
    ChallengeVoice(std::shared_ptr<ChallengeSessionPresence> session, std::shared_ptr<ChallengeCloudVoice> cloud,
                   std::shared_ptr<ChallengeSystemVoice> system, std::function<QString()> speaker);
    ~ChallengeVoice() override;

    void speak(const QString& text) override;
    void stop() override;
    bool isEnhancedVoiceAvailable() const override;

private:
    void failOverToSystem();

    std::shared_ptr<ChallengeSessionPresence> m_session;
    std::shared_ptr<ChallengeCloudVoice> m_cloud;
    std::shared_ptr<ChallengeSystemVoice> m_system;
    std::function<QString()> m_speaker;
    VoiceFailover m_failover; // the cloud session of the text being read
    QString m_text;
    std::shared_ptr<char> m_alive = std::make_shared<char>();
};
