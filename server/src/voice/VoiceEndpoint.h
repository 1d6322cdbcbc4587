#pragma once

#include "auth/AuthUser.h"

class QWebSocket;

// The server side of one voice WebSocket ("/v1/voice/asr" or "/v1/voice/tts"):
// takes an open, authenticated socket and relays its frames to the speech
// service. The endpoint owns the socket from then on.
class VoiceEndpoint {
public:
    virtual ~VoiceEndpoint() = default;
    virtual void accept(QWebSocket* socket, const AuthUser& user) = 0;
};
