#pragma once

#include "voice/VoiceSocketEndpoint.h"

// "/v1/voice/asr" without a cloud service: every connection gets an error
// response and is closed, so the client turns to the system recogniser at
// once instead of waiting for results that cannot come.
class UnavailableRecognitionEndpoint : public VoiceSocketEndpoint {
public:
    static constexpr quint32 kServiceUnavailable = 55000001;
    void accept(QWebSocket* socket, const AuthUser& user) override;
};
