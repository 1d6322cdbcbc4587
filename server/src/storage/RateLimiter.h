#pragma once

#include "service/ServerClock.h"

#include <QString>

#include <optional>

class Database;

// Fixed-window counters kept in the database, so that several server
// processes behind one load balancer share the same limits.
class RateLimiter {
public:
    RateLimiter(Database& database, ServerClock clock) : m_database(database), m_clock(std::move(clock)) {}

    // Counts one hit on `bucket`. Returns the seconds to wait when this hit is
    // over `limit` hits per `windowSeconds`, nothing when it is allowed. A
    // database failure lets the hit through: limits protect the service, they
    // must not take it down.
    // `cost` counts a hit as that many (bytes against a byte quota, say).
    std::optional<int> hit(const QString& bucket, qint64 limit, int windowSeconds, qint64 cost = 1);

    // Drops windows that ended long ago.
    void purge(int olderThanSeconds);

private:
    Database& m_database;
    ServerClock m_clock;
};
