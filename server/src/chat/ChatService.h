#pragma once

#include "auth/AuthService.h"

class ChatAnswerer;
class RateLimiter;

// POST /v1/chat/stream: {"messages": [...]} -> 200 and "data: {json}" lines
// with "delta" pieces, then {"done": true, "answer"} or {"error"}.
class ChatService {
public:
    ChatService(AuthService& auth, RateLimiter& limiter, ChatAnswerer& answerer)
        : m_auth(auth), m_limiter(limiter), m_answerer(answerer)
    {
    }

    void registerRoutes(HttpServer& server);

    // One event line of the stream.
    static QByteArray eventLine(const QJsonObject& event);

private:
    AuthService& m_auth;
    RateLimiter& m_limiter;
    ChatAnswerer& m_answerer;
};
