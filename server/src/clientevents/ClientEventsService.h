#pragma once

#include "auth/AuthService.h"

class Database;
class RateLimiter;

// POST /v1/diagnostics/client-events {"events": [...]} -> {"accepted", "eventIds"}.
// Stored once per "eventId": a batch sent again (its reply was lost) is
// answered with the same ids, so the client can drop it. A bearer token is
// optional and an expired one does not refuse the upload: the report of why
// a session broke must not be lost with the session.
class ClientEventsService {
public:
    ClientEventsService(Database& database, AuthService& auth, RateLimiter& limiter, ServerClock clock,
                        bool trustForwardedFor)
        : m_database(database), m_auth(auth), m_limiter(limiter), m_clock(std::move(clock)),
          m_trustForwardedFor(trustForwardedFor)
    {
    }
    void registerRoutes(HttpServer& server);

    // Forgets events received more than `days` days ago.
    void purgeOlderThan(int days);

private:
    Database& m_database;
    AuthService& m_auth;
    RateLimiter& m_limiter;
    ServerClock m_clock;
    bool m_trustForwardedFor;
};
