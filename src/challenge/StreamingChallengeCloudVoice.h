#pragma once

#include "challenge/ChallengeCloudVoice.h"

#include <memory>
#include <optional>

class StreamingPCMPlayer;
class VolcengineBidirectionalTTSClient;

// The task reader's cloud voice: one bidirectional synthesis session whose
// audio goes straight to the streaming player. Main thread only; the
// client's reports already arrive there.
class StreamingChallengeCloudVoice : public ChallengeCloudVoice {
public:
    StreamingChallengeCloudVoice(std::shared_ptr<VolcengineBidirectionalTTSClient> client,
                                 std::unique_ptr<StreamingPCMPlayer> player);
    ~StreamingChallengeCloudVoice() override;

    std::optional<QUuid> startSession(const QString& speaker) override;
    void send(const QUuid& session, const QString& text) override;
    void finish(const QUuid& session) override;
    void cancel() override;

private:
    bool isCurrent(const QUuid& session) const { return m_session && *m_session == session; }

    std::shared_ptr<VolcengineBidirectionalTTSClient> m_client;
    std::unique_ptr<StreamingPCMPlayer> m_player;
    std::optional<QUuid> m_session; // the session whose audio and errors count
    std::shared_ptr<char> m_alive = std::make_shared<char>();
};
