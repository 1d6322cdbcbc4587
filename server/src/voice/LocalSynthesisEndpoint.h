#pragma once

#include "voice/VoiceSocketEndpoint.h"

#include <memory>
#include <optional>

class SpeechSynthesizer;

// "/v1/voice/tts" without a cloud service: the bidirectional voice protocol
// answered here, each sentence spoken by espeak-ng (the speaker's kind picks
// the voice) and streamed as raw PCM at the rate the session asked for.
class LocalSynthesisEndpoint : public VoiceSocketEndpoint {
public:
    // The espeak-ng thread serves one sentence at a time for everyone; more
    // sessions than this at once are told the service is busy.
    static constexpr int kMaxSessions = 64;

    explicit LocalSynthesisEndpoint(SpeechSynthesizer& synthesizer, int maxSessions = kMaxSessions);

    void accept(QWebSocket* socket, const AuthUser& user) override;

    int activeSessions() const { return *m_active; }

    // End-to-end tests only: every connection is cut (close code 1011) right
    // after its `sentences`-th sentence has been spoken.
    void breakOffAfterSentences(int sentences) { m_breakOffAfter = sentences; }

private:
    SpeechSynthesizer& m_synthesizer;
    int m_maxSessions;
    std::optional<int> m_breakOffAfter;
    std::shared_ptr<int> m_active = std::make_shared<int>(0);
};
