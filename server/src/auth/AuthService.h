#pragma once

#include "auth/AuthUser.h"
#include "http/HttpServer.h"
#include "service/ServerClock.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>

class Database;
class Mailer;
class RateLimiter;

// Sign-in by e-mail code, access tokens, sign-out.
//   POST /v1/auth/email/request-code  {"email"}          -> {"success", "expiresInSeconds", "devCode"?}
//   POST /v1/auth/email/verify-code   {"email", "code"}  -> {"accessToken", "user"}
//   POST /v1/auth/logout              bearer             -> {"success"}
//   GET  /v1/me                       bearer             -> {"user"}
// Codes and tokens are stored only as SHA-256 hashes.
class AuthService {
public:
    struct Settings {
        int codeValidSeconds = 600;
        int codeAttempts = 5;
        int tokenLifetimeDays = 90;
        bool trustForwardedFor = false;
    };

    using AuthenticatedHandler =
        std::function<void(const HttpRequest&, const std::shared_ptr<HttpResponder>&, const AuthUser&)>;

    AuthService(Database& database, RateLimiter& limiter, Mailer& mailer, ServerClock clock, Settings settings);
    ~AuthService();

    void registerRoutes(HttpServer& server);

    std::optional<AuthUser> userForToken(const QByteArray& token);
    // Runs `handler` only for a request with a valid bearer token; anything
    // else gets 401.
    HttpHandler authenticated(AuthenticatedHandler handler);

    // Forgets expired codes and tokens.
    void purgeExpired();

    static QString hashed(const QByteArray& secret);

    // Told the hash of each token revoked by logout, so what was opened with it can end.
    std::function<void(const QString& tokenHash)> onTokenRevoked;

private:
    void requestCode(const HttpRequest& request, const std::shared_ptr<HttpResponder>& responder);
    void verifyCode(const HttpRequest& request, const std::shared_ptr<HttpResponder>& responder);
    std::optional<AuthUser> findOrCreateUser(const QString& email);
    std::optional<QString> issueToken(const QString& userId);
    // Wrong codes over a day, whatever code they were for: the seconds still
    // to wait before the next guess counts, 0 when it may go ahead.
    int backOff(const QString& bucket);
    void countFailure(const QString& bucket);

    Database& m_database;
    RateLimiter& m_limiter;
    Mailer& m_mailer;
    ServerClock m_clock;
    Settings m_settings;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
