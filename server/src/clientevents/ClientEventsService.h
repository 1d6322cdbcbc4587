#pragma once

#include "auth/AuthService.h"

class Database;
class RateLimiter;

// POST /v1/diagnostics/client-events {"events": [...]} -> {"accepted", "eventIds", "rejected"?}.
// Stored once per "eventId": a batch sent again (its reply was lost) is
// answered with the same ids, so the client can drop it. A bearer token is
// optional and an expired one does not refuse the upload: the report of why
// a session broke must not be lost with the session. Uploads are counted
// per client address before they are read, and what is stored per install
// and day is bounded; an event that cannot be stored is named in "rejected"
// while the rest of its batch is kept.
class ClientEventsService {
public:
    struct Settings {
        bool trustForwardedFor = false;
        qint64 bytesPerAddress = 8 * 1024 * 1024; // a day, as uploaded
        qint64 bytesPerInstall = 1024 * 1024;     // a day, as stored
    };

    ClientEventsService(Database& database, AuthService& auth, RateLimiter& limiter, ServerClock clock,
                        Settings settings)
        : m_database(database), m_auth(auth), m_limiter(limiter), m_clock(std::move(clock)), m_settings(settings)
    {
    }
    void registerRoutes(HttpServer& server);

    // Forgets events received more than `days` days ago.
    void purgeOlderThan(int days);

private:
    void upload(const HttpRequest& request, const std::shared_ptr<HttpResponder>& responder);

    Database& m_database;
    AuthService& m_auth;
    RateLimiter& m_limiter;
    ServerClock m_clock;
    Settings m_settings;
};
