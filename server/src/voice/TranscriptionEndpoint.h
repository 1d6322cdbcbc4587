#pragma once

#include "voice/TranscriptionSession.h"
#include "voice/VoiceSocketEndpoint.h"

#include <memory>

class QNetworkAccessManager;

// "/v1/voice/asr" answered by an OpenAI-compatible transcription endpoint:
// every connection is a TranscriptionSession; all share one network access
// manager, so connections to the service are reused.
class TranscriptionEndpoint : public VoiceSocketEndpoint {
public:
    explicit TranscriptionEndpoint(TranscriptionSession::Settings settings);
    void accept(QWebSocket* socket, const AuthUser& user) override;

private:
    TranscriptionSession::Settings m_settings;
    std::shared_ptr<QNetworkAccessManager> m_network;
};
