#include "storage/RateLimiter.h"

#include "storage/Database.h"

#include <QCryptographicHash>

std::optional<int> RateLimiter::hit(const QString& bucket, qint64 limit, int windowSeconds, qint64 cost)
{
    const qint64 now = m_clock().toSecsSinceEpoch();
    const qint64 windowStartedBefore = now - windowSeconds;
    // Bucket keys hold e-mail addresses; a hash keeps the column short and the table free of them.
    const QString key =
        QString::fromLatin1(QCryptographicHash::hash(bucket.toUtf8(), QCryptographicHash::Sha256).toHex());
    // One atomic statement: start a new window when the old one is over, else count the hit.
    auto query = m_database.exec(QStringLiteral("INSERT INTO rate_limits (bucket, window_start, hits) VALUES (?, ?, ?) "
                                                "ON CONFLICT (bucket) DO UPDATE SET "
                                                "hits = CASE WHEN rate_limits.window_start <= ? THEN excluded.hits "
                                                "ELSE rate_limits.hits + excluded.hits END, "
                                                "window_start = CASE WHEN rate_limits.window_start <= ? THEN ? "
                                                "ELSE rate_limits.window_start END "
                                                "RETURNING hits, window_start"),
                                 {key, now, cost, windowStartedBefore, windowStartedBefore, now});
    if (!query || !query->next()) return std::nullopt;
    const qint64 hits = query->value(0).toLongLong();
    const qint64 windowStart = query->value(1).toLongLong();
    if (hits <= limit) return std::nullopt;
    return int(qMax<qint64>(1, windowStart + windowSeconds - now));
}

void RateLimiter::purge(int olderThanSeconds)
{
    const qint64 cutoff = m_clock().toSecsSinceEpoch() - olderThanSeconds;
    m_database.exec(QStringLiteral("DELETE FROM rate_limits WHERE window_start < ?"), {cutoff});
}
