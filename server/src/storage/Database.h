#pragma once

#include "platform/Result.h"
#include "storage/DatabaseConfig.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <optional>

// The one database connection of the server's thread, SQLite or PostgreSQL
// behind the same SQL. Every statement binds its values; nothing a client
// sends is ever pasted into SQL text.
class Database {
public:
    explicit Database(DatabaseConfig config);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the connection and creates the tables that are missing.
    Result<Unit, QString> open();
    // A cheap round trip; reconnects once when the connection was lost.
    bool isReady();

    // Runs one statement; on failure logs it (without the bound values) and
    // returns nothing.
    std::optional<QSqlQuery> exec(const QString& sql, const QVariantList& values = {});

    // Runs `work` inside a transaction; commits when it returns true.
    bool transaction(const std::function<bool()>& work);

    const DatabaseConfig& config() const { return m_config; }

private:
    bool migrate();

    DatabaseConfig m_config;
    QString m_connectionName;
};
