#pragma once

#include "platform/Result.h"
#include "storage/DatabaseConfig.h"
#include "storage/SqlResult.h"

#include <QHash>
#include <QMutex>
#include <QSqlDatabase>
#include <QString>
#include <QThreadStorage>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

// The database, SQLite or PostgreSQL behind the same SQL. Every statement
// binds its values; nothing a client sends is ever pasted into SQL text.
// Qt's connections belong to the thread that opened them, so every thread
// that runs statements gets a connection of its own, opened at its first
// statement and closed when the thread ends; each connection prepares a
// statement once and keeps it.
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
    // returns nothing. Statements with values are prepared once per
    // connection; read the result before the thread runs the same SQL again
    // or it is prepared afresh.
    std::optional<SqlResult> exec(const QString& sql, const QVariantList& values = {});

    // Runs `work` inside a transaction; commits when it returns true.
    bool transaction(const std::function<bool()>& work);

    const DatabaseConfig& config() const { return m_config; }

private:
    struct Connection {
        ~Connection();
        QString name;
        QHash<QString, std::shared_ptr<SqlResult::Statement>> statements;
    };

    bool migrate();
    // This thread's connection, opened when it has none; nothing when it cannot be opened.
    Connection* connection();
    Result<Unit, QString> openConnection(const QString& name);

    DatabaseConfig m_config;
    QString m_connectionName;
    bool m_opened = false;
    QThreadStorage<Connection*> m_connections;
    QMutex m_namesMutex;
    int m_lastConnection = 0; // guarded by m_namesMutex
};
