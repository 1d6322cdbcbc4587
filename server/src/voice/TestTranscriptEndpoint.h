#pragma once

#include "voice/VoiceSocketEndpoint.h"

#include <QString>

// "/v1/voice/asr" for end-to-end tests: every connection recognises the
// configured text (see TestTranscriptSession). Only ever switched on
// explicitly, and announced in the log.
class TestTranscriptEndpoint : public VoiceSocketEndpoint {
public:
    explicit TestTranscriptEndpoint(QString transcript) : m_transcript(std::move(transcript)) {}
    void accept(QWebSocket* socket, const AuthUser& user) override;

private:
    QString m_transcript;
};
