#pragma once

#include "auth/AuthService.h"

#include <QHash>

#include <memory>

class RateLimiter;
class SpeechSynthesizer;

// POST /v1/tts {"text", "voice"} -> audio/wav.
class SpeechService {
public:
    // `requestsPerUser`: syntheses one user may have running at once.
    SpeechService(AuthService& auth, RateLimiter& limiter, SpeechSynthesizer& synthesizer, int requestsPerUser = 2)
        : m_auth(auth), m_limiter(limiter), m_synthesizer(synthesizer), m_requestsPerUser(requestsPerUser)
    {
    }
    void registerRoutes(HttpServer& server);

    // Syntheses a user may ask for in a minute, /v1/tts and voice sentences together.
    static constexpr int kRequestsPerMinute = 120;

private:
    AuthService& m_auth;
    RateLimiter& m_limiter;
    SpeechSynthesizer& m_synthesizer;
    int m_requestsPerUser;
    std::shared_ptr<QHash<QString, int>> m_running = std::make_shared<QHash<QString, int>>();
};
