#pragma once

#include "voice/VoiceSocket.h"
#include "voice/VoiceSocketEndpoint.h"

#include <QHash>

#include <functional>
#include <memory>
#include <optional>

class SpeechSynthesizer;

// "/v1/voice/tts" without a cloud service: the bidirectional voice protocol
// answered here, each sentence spoken by espeak-ng (the speaker's kind picks
// the voice) and streamed as raw PCM at the rate the session asked for.
// Sentences are spoken piece by piece, and only while the client reads what
// came before.
class LocalSynthesisEndpoint : public VoiceSocketEndpoint {
public:
    // The espeak-ng workers (one per core) serve one piece at a time each,
    // everyone's first piece first; more sessions than this at once are told
    // the service is busy.
    static constexpr int kMaxSessions = 64;

    struct Settings {
        int maxSessions = kMaxSessions;
        int sessionsPerUser = 2;
        VoiceSocket::Limits socket;
        // Counts one sentence against the user's speech rate; false: over the limit.
        std::function<bool(const AuthUser& user)> admitSentence;
    };

    explicit LocalSynthesisEndpoint(SpeechSynthesizer& synthesizer, Settings settings);
    explicit LocalSynthesisEndpoint(SpeechSynthesizer& synthesizer, int maxSessions = kMaxSessions);

    void accept(QWebSocket* socket, const AuthUser& user) override;

    int activeSessions() const { return m_active->total; }

    // End-to-end tests only: every connection is cut (close code 1011) right
    // after its `sentences`-th sentence has been spoken.
    void breakOffAfterSentences(int sentences) { m_breakOffAfter = sentences; }

    // Sessions running now, in all and per user.
    struct Active {
        int total = 0;
        QHash<QString, int> perUser;
    };

private:
    SpeechSynthesizer& m_synthesizer;
    Settings m_settings;
    std::optional<int> m_breakOffAfter;
    std::shared_ptr<Active> m_active = std::make_shared<Active>();
};
