#pragma once

#include "auth/AuthService.h"

class RateLimiter;
class SpeechSynthesizer;

// POST /v1/tts {"text", "voice"} -> audio/wav.
class SpeechService {
public:
    SpeechService(AuthService& auth, RateLimiter& limiter, SpeechSynthesizer& synthesizer)
        : m_auth(auth), m_limiter(limiter), m_synthesizer(synthesizer)
    {
    }
    void registerRoutes(HttpServer& server);

private:
    AuthService& m_auth;
    RateLimiter& m_limiter;
    SpeechSynthesizer& m_synthesizer;
};
