#include "auth/AuthService.h"

#include "mail/Mailer.h"
#include "service/ClientAddress.h"
#include "service/RequestDecoding.h"
#include "service/ServerLog.h"
#include "storage/Database.h"
#include "storage/RateLimiter.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUuid>

namespace {

constexpr qint64 kSmallBody = 16 * 1024;

HttpResponse tooMany(int retryAfter)
{
    return HttpResponse::error(429, QStringLiteral("请求有点频繁，请稍后再试。"), retryAfter);
}

// Compares without leaking through timing how much of a hash matched.
bool sameHash(const QString& a, const QString& b)
{
    if (a.size() != b.size()) return false;
    ushort diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= a.at(i).unicode() ^ b.at(i).unicode();
    return diff == 0;
}

QString codeHash(const QString& email, const QString& code)
{
    return AuthService::hashed(email.toUtf8() + ':' + code.toUtf8());
}

constexpr int kDay = 86400;

// The wait after `failures` wrong codes in a day, of which `free` cost nothing:
// 30 s, then twice as long each time, at most four hours.
int growingWait(int failures, int free)
{
    if (failures < free) return 0;
    return int(qMin<qint64>(qint64(30) << qMin(failures - free, 20), 4 * 3600));
}

} // namespace

AuthService::AuthService(Database& database, RateLimiter& limiter, Mailer& mailer, ServerClock clock, Settings settings)
    : m_database(database), m_limiter(limiter), m_mailer(mailer), m_clock(std::move(clock)), m_settings(settings)
{
}

AuthService::~AuthService()
{
    *m_alive = false;
}

QString AuthService::hashed(const QByteArray& secret)
{
    return QString::fromLatin1(QCryptographicHash::hash(secret, QCryptographicHash::Sha256).toHex());
}

void AuthService::registerRoutes(HttpServer& server)
{
    server.route("POST", QStringLiteral("/v1/auth/email/request-code"), kSmallBody,
                 [this](const HttpRequest& r, const std::shared_ptr<HttpResponder>& out) { requestCode(r, out); });
    server.route("POST", QStringLiteral("/v1/auth/email/verify-code"), kSmallBody,
                 [this](const HttpRequest& r, const std::shared_ptr<HttpResponder>& out) { verifyCode(r, out); });
    server.route("POST", QStringLiteral("/v1/auth/logout"), kSmallBody,
                 [this](const HttpRequest& r, const std::shared_ptr<HttpResponder>& out) {
                     const auto token = r.bearerToken();
                     if (!token || !userForToken(*token)) return out->send(HttpResponse::error(401));
                     const auto done =
                         m_database.exec(QStringLiteral("UPDATE access_tokens SET revoked_at = ? WHERE token_hash = ?"),
                                         {m_clock().toSecsSinceEpoch(), hashed(*token)});
                     if (!done) return out->send(HttpResponse::error(503));
                     if (onTokenRevoked) onTokenRevoked(hashed(*token));
                     out->send(HttpResponse::json(200, {{QStringLiteral("success"), true}}));
                 });
    server.route("GET", QStringLiteral("/v1/me"), 0,
                 authenticated([](const HttpRequest&, const std::shared_ptr<HttpResponder>& out, const AuthUser& user) {
                     out->send(HttpResponse::json(200, {{QStringLiteral("user"), user.toJson()}}));
                 }));
}

HttpHandler AuthService::authenticated(AuthenticatedHandler handler)
{
    return [this, handler = std::move(handler)](const HttpRequest& request,
                                                const std::shared_ptr<HttpResponder>& responder) {
        const auto token = request.bearerToken();
        const auto user = token ? userForToken(*token) : std::nullopt;
        if (!user) return responder->send(HttpResponse::error(401));
        handler(request, responder, *user);
    };
}

std::optional<AuthUser> AuthService::userForToken(const QByteArray& token)
{
    if (token.isEmpty() || token.size() > 512) return std::nullopt;
    auto query = m_database.exec(
        QStringLiteral("SELECT u.id, u.email, u.created_at FROM access_tokens t JOIN users u ON u.id = t.user_id "
                       "WHERE t.token_hash = ? AND t.revoked_at IS NULL AND t.expires_at > ?"),
        {hashed(token), m_clock().toSecsSinceEpoch()});
    if (!query || !query->next()) return std::nullopt;
    return AuthUser{query->value(0).toString(), query->value(1).toString(), query->value(2).toString()};
}

void AuthService::requestCode(const HttpRequest& request, const std::shared_ptr<HttpResponder>& responder)
{
    const auto decoded = RequestDecoding::decodeRequestCode(request.body);
    if (!decoded) return responder->send(HttpResponse::error(400, decoded.error()));
    const QString email = decoded.value().email;
    const QString address = clientAddress(request, m_settings.trustForwardedFor);

    // One code a minute per address, a few per hour, and a ceiling per client.
    struct Limit {
        QString bucket;
        int hits;
        int windowSeconds;
    };
    const Limit limits[] = {{QStringLiteral("code-minute:") + email, 1, 60},
                            {QStringLiteral("code-hour:") + email, 10, 3600},
                            {QStringLiteral("code-ip:") + address, 60, 3600}};
    for (const auto& [bucket, limit, window] : limits) {
        if (const auto wait = m_limiter.hit(bucket, limit, window)) return responder->send(tooMany(*wait));
    }

    const QString code =
        QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
    const qint64 expiresAt = m_clock().toSecsSinceEpoch() + m_settings.codeValidSeconds;
    const bool stored =
        m_database
            .exec(QStringLiteral("INSERT INTO login_codes (email, code_hash, expires_at, attempts_left, requester, "
                                 "other_attempts_left) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (email) DO UPDATE SET "
                                 "code_hash = excluded.code_hash, expires_at = excluded.expires_at, "
                                 "attempts_left = excluded.attempts_left, requester = excluded.requester, "
                                 "other_attempts_left = excluded.other_attempts_left"),
                  {email, codeHash(email, code), expiresAt, m_settings.codeAttempts, hashed(address.toUtf8()),
                   m_settings.codeAttempts})
            .has_value();
    if (!stored) return responder->send(HttpResponse::error(503));

    const int validSeconds = m_settings.codeValidSeconds;
    const bool echo = m_mailer.echoesCode();
    std::weak_ptr<bool> alive = m_alive;
    m_mailer.sendLoginCode(email, code, validSeconds, [=, this](bool delivered) {
        if (!delivered) {
            // The code never reached the user; do not leave it waiting for guesses.
            if (!alive.expired()) {
                m_database.exec(QStringLiteral("DELETE FROM login_codes WHERE email = ?"), {email});
            }
            return responder->send(HttpResponse::error(503, QStringLiteral("验证码邮件发送失败，请稍后再试。")));
        }
        QJsonObject reply{{QStringLiteral("success"), true}, {QStringLiteral("expiresInSeconds"), validSeconds}};
        if (echo) reply.insert(QStringLiteral("devCode"), code);
        responder->send(HttpResponse::json(200, reply));
    });
}

void AuthService::verifyCode(const HttpRequest& request, const std::shared_ptr<HttpResponder>& responder)
{
    const auto decoded = RequestDecoding::decodeVerifyCode(request.body);
    if (!decoded) return responder->send(HttpResponse::error(400, decoded.error()));
    const QString email = decoded.value().email;
    const QString address = clientAddress(request, m_settings.trustForwardedFor);
    if (const auto wait = m_limiter.hit(QStringLiteral("verify-ip:") + address, 60, 600)) {
        return responder->send(tooMany(*wait));
    }

    const qint64 now = m_clock().toSecsSinceEpoch();
    auto query = m_database.exec(QStringLiteral("SELECT code_hash, expires_at, attempts_left, requester, "
                                                "other_attempts_left FROM login_codes WHERE email = ?"),
                                 {email});
    if (!query) return responder->send(HttpResponse::error(503));
    const bool found = query->next();
    // Whoever asked for the code is its owner; guesses from anywhere else are
    // counted apart, so they can neither use up nor lock the owner's code.
    const bool owner = found && query->value(3).toString() == hashed(address.toUtf8());
    const QString ownBucket = QStringLiteral("fail:") + email + QLatin1Char(':') + address;
    const QString othersBucket = QStringLiteral("fail-others:") + email;
    for (const QString& bucket : owner ? QStringList{ownBucket} : QStringList{ownBucket, othersBucket}) {
        if (const int wait = backOff(bucket); wait > 0) return responder->send(tooMany(wait));
    }
    const auto failed = [&](const QString& message) {
        countFailure(ownBucket);
        if (!owner) countFailure(othersBucket);
        responder->send(HttpResponse::error(401, message));
    };
    if (!found) return failed(QStringLiteral("验证码不正确或已失效，请重新获取。"));
    const QString storedHash = query->value(0).toString();
    const qint64 expiresAt = query->value(1).toLongLong();
    const int attemptsLeft = owner ? query->value(2).toInt() : qMin(query->value(2).toInt(), query->value(4).toInt());
    if (expiresAt <= now) {
        m_database.exec(QStringLiteral("DELETE FROM login_codes WHERE email = ?"), {email});
        return responder->send(HttpResponse::error(401, QStringLiteral("验证码已过期，请重新获取。")));
    }
    if (attemptsLeft <= 0) {
        return responder->send(HttpResponse::error(401, QStringLiteral("验证码错误次数过多，请重新获取。")));
    }
    if (!sameHash(storedHash, codeHash(email, decoded.value().code))) {
        // Counted in the database so that parallel guesses through other servers are counted too.
        m_database.exec(owner
                            ? QStringLiteral("UPDATE login_codes SET attempts_left = attempts_left - 1 WHERE email = ?")
                            : QStringLiteral("UPDATE login_codes SET other_attempts_left = other_attempts_left - 1 "
                                             "WHERE email = ?"),
                        {email});
        const bool last = attemptsLeft - 1 <= 0;
        return failed(last ? QStringLiteral("验证码错误次数过多，请重新获取。")
                           : QStringLiteral("验证码不正确，请重新输入。"));
    }
    // A code signs in once: whoever deletes the row wins a race between two servers.
    auto consumed = m_database.exec(QStringLiteral("DELETE FROM login_codes WHERE email = ? AND code_hash = ?"),
                                    {email, storedHash});
    if (!consumed) return responder->send(HttpResponse::error(503));
    if (consumed->numRowsAffected() != 1) {
        return responder->send(HttpResponse::error(401, QStringLiteral("验证码不正确或已失效，请重新获取。")));
    }

    const auto user = findOrCreateUser(email);
    if (!user) return responder->send(HttpResponse::error(503));
    const auto token = issueToken(user->id);
    if (!token) return responder->send(HttpResponse::error(503));
    ServerLog::log(QStringLiteral("登录：用户 %1 已登录").arg(user->id));
    responder->send(
        HttpResponse::json(200, {{QStringLiteral("accessToken"), *token}, {QStringLiteral("user"), user->toJson()}}));
}

std::optional<AuthUser> AuthService::findOrCreateUser(const QString& email)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString createdAt = m_clock().toUTC().toString(Qt::ISODate);
    // Created at first sign-in; an existing row is kept as it is.
    if (!m_database.exec(QStringLiteral("INSERT INTO users (id, email, created_at) VALUES (?, ?, ?) "
                                        "ON CONFLICT (email) DO NOTHING"),
                         {id, email, createdAt})) {
        return std::nullopt;
    }
    auto query = m_database.exec(QStringLiteral("SELECT id, email, created_at FROM users WHERE email = ?"), {email});
    if (!query || !query->next()) return std::nullopt;
    return AuthUser{query->value(0).toString(), query->value(1).toString(), query->value(2).toString()};
}

std::optional<QString> AuthService::issueToken(const QString& userId)
{
    QByteArray raw(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), raw.size() / 4);
    const QByteArray token = raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const qint64 now = m_clock().toSecsSinceEpoch();
    const qint64 expiresAt = now + qint64(m_settings.tokenLifetimeDays) * 86400;
    if (!m_database.exec(QStringLiteral("INSERT INTO access_tokens (token_hash, user_id, created_at, expires_at) "
                                        "VALUES (?, ?, ?, ?)"),
                         {hashed(token), userId, now, expiresAt})) {
        return std::nullopt;
    }
    return QString::fromLatin1(token);
}

int AuthService::backOff(const QString& bucket)
{
    const qint64 now = m_clock().toSecsSinceEpoch();
    auto query = m_database.exec(
        QStringLiteral("SELECT window_start, failures, last_failure_at FROM sign_in_failures WHERE bucket = ?"),
        {hashed(bucket.toUtf8())});
    if (!query || !query->next() || query->value(0).toLongLong() <= now - kDay) return 0;
    // Two codes' worth of mistakes are free: a user who mistyped one code
    // should not wait for the next.
    const qint64 until =
        query->value(2).toLongLong() + growingWait(query->value(1).toInt(), 2 * m_settings.codeAttempts);
    return int(qMax<qint64>(0, until - now));
}

void AuthService::countFailure(const QString& bucket)
{
    const qint64 now = m_clock().toSecsSinceEpoch();
    const qint64 dayStartedBefore = now - kDay;
    m_database.exec(QStringLiteral("INSERT INTO sign_in_failures (bucket, window_start, failures, last_failure_at) "
                                   "VALUES (?, ?, 1, ?) ON CONFLICT (bucket) DO UPDATE SET "
                                   "failures = CASE WHEN sign_in_failures.window_start <= ? THEN 1 "
                                   "ELSE sign_in_failures.failures + 1 END, "
                                   "window_start = CASE WHEN sign_in_failures.window_start <= ? THEN ? "
                                   "ELSE sign_in_failures.window_start END, "
                                   "last_failure_at = excluded.last_failure_at"),
                    {hashed(bucket.toUtf8()), now, now, dayStartedBefore, dayStartedBefore, now});
}

void AuthService::purgeExpired()
{
    const qint64 now = m_clock().toSecsSinceEpoch();
    m_database.exec(QStringLiteral("DELETE FROM sign_in_failures WHERE window_start <= ?"), {now - kDay});
    m_database.exec(QStringLiteral("DELETE FROM login_codes WHERE expires_at <= ?"), {now});
    m_database.exec(QStringLiteral("DELETE FROM access_tokens WHERE expires_at <= ? OR revoked_at IS NOT NULL"), {now});
}
