#include "storage/Database.h"

#include "service/ServerLog.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QUuid>

namespace {

const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS users ("
    " id VARCHAR(64) PRIMARY KEY,"
    " email VARCHAR(320) NOT NULL UNIQUE,"
    " created_at VARCHAR(40) NOT NULL)",

    "CREATE TABLE IF NOT EXISTS login_codes ("
    " email VARCHAR(320) PRIMARY KEY,"
    " code_hash VARCHAR(64) NOT NULL,"
    " expires_at BIGINT NOT NULL,"
    " attempts_left INTEGER NOT NULL)",

    "CREATE TABLE IF NOT EXISTS access_tokens ("
    " token_hash VARCHAR(64) PRIMARY KEY,"
    " user_id VARCHAR(64) NOT NULL REFERENCES users(id),"
    " created_at BIGINT NOT NULL,"
    " expires_at BIGINT NOT NULL,"
    " revoked_at BIGINT)",

    "CREATE INDEX IF NOT EXISTS access_tokens_user ON access_tokens(user_id)",

    "CREATE TABLE IF NOT EXISTS rate_limits ("
    " bucket VARCHAR(400) PRIMARY KEY,"
    " window_start BIGINT NOT NULL,"
    " hits INTEGER NOT NULL)",

    "CREATE TABLE IF NOT EXISTS client_events ("
    " event_id VARCHAR(64) PRIMARY KEY,"
    " user_id VARCHAR(64),"
    " install_id TEXT NOT NULL,"
    " kind TEXT NOT NULL,"
    " app_version TEXT NOT NULL,"
    " build_version TEXT NOT NULL,"
    " os_version TEXT NOT NULL,"
    " mac_model TEXT NOT NULL,"
    " last_action TEXT NOT NULL,"
    " recognizer TEXT NOT NULL,"
    " message TEXT NOT NULL,"
    " details TEXT NOT NULL,"
    " occurred_at TEXT NOT NULL,"
    " received_at BIGINT NOT NULL)",

    "CREATE INDEX IF NOT EXISTS client_events_received ON client_events(received_at)",

    "CREATE TABLE IF NOT EXISTS sign_in_failures ("
    " bucket VARCHAR(64) PRIMARY KEY,"
    " window_start BIGINT NOT NULL,"
    " failures INTEGER NOT NULL,"
    " last_failure_at BIGINT NOT NULL)",
};

// Columns that came after their table: added to databases made before them.
struct AddedColumn {
    const char* table;
    const char* column;
    const char* definition;
};
const AddedColumn kAddedColumns[] = {
    {"login_codes", "requester", "VARCHAR(64) NOT NULL DEFAULT ''"},
    {"login_codes", "other_attempts_left", "INTEGER NOT NULL DEFAULT 0"},
};

} // namespace

Database::Database(DatabaseConfig config)
    : m_config(std::move(config)),
      m_connectionName(QStringLiteral("voxbee-server-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    if (!m_config.isPostgres() && m_config.databaseName == QLatin1String(":memory:")) {
        // Every thread's connection must see the same throw-away database.
        m_config.databaseName = QStringLiteral("file:%1?mode=memory&cache=shared").arg(m_connectionName);
        m_config.connectOptions = QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000");
    }
}

Database::~Database()
{
    // This thread's connection; those of other threads end with their threads.
    m_connections.setLocalData(nullptr);
}

Database::Connection::~Connection()
{
    statements.clear();
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isValid()) db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

Result<Unit, QString> Database::openConnection(const QString& name)
{
    using R = Result<Unit, QString>;
    QSqlDatabase db = QSqlDatabase::addDatabase(m_config.driver, name);
    db.setDatabaseName(m_config.databaseName);
    if (m_config.isPostgres()) {
        if (!m_config.host.isEmpty()) db.setHostName(m_config.host);
        if (m_config.port > 0) db.setPort(m_config.port);
        if (!m_config.user.isEmpty()) db.setUserName(m_config.user);
        if (!m_config.password.isEmpty()) db.setPassword(m_config.password);
        db.setConnectOptions(m_config.connectOptions);
    } else if (!m_config.connectOptions.isEmpty()) {
        db.setConnectOptions(m_config.connectOptions);
    } else {
        QDir().mkpath(QFileInfo(m_config.databaseName).absolutePath());
        // Waits for a lock held by another connection instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    }
    if (!db.open()) {
        const QString error = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        return R::failure(QStringLiteral("无法打开数据库 %1：%2").arg(m_config.describe(), error));
    }
    if (!m_config.isPostgres()) {
        // Settings of the connection, not of the file.
        QSqlQuery pragma(db);
        pragma.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        // With WAL this cannot corrupt the file; a power cut may forget the last
        // few commits (a rate-limit hit, a fresh token), and no commit waits for a disk flush.
        pragma.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    }
    return R::success(Unit{});
}

Database::Connection* Database::connection()
{
    if (m_connections.hasLocalData()) return m_connections.localData();
    if (!m_opened) return nullptr;
    QString name;
    {
        QMutexLocker lock(&m_namesMutex);
        name = m_connectionName + QLatin1Char('-') + QString::number(++m_lastConnection);
    }
    if (const auto opened = openConnection(name); !opened) {
        ServerLog::log(QStringLiteral("数据库：%1").arg(opened.error()));
        return nullptr;
    }
    auto* c = new Connection{name, {}};
    m_connections.setLocalData(c);
    return c;
}

Result<Unit, QString> Database::open()
{
    using R = Result<Unit, QString>;
    if (!QSqlDatabase::isDriverAvailable(m_config.driver)) {
        return R::failure(QStringLiteral("没有可用的数据库驱动 %1").arg(m_config.driver));
    }
    m_connections.setLocalData(nullptr);
    const QString name = m_connectionName + QStringLiteral("-0");
    if (const auto opened = openConnection(name); !opened) return opened;
    m_connections.setLocalData(new Connection{name, {}});
    m_opened = true;
    if (!m_config.isPostgres()) exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    if (!migrate()) return R::failure(QStringLiteral("无法建立数据表"));
    return R::success(Unit{});
}

bool Database::migrate()
{
    for (const char* statement : kSchema) {
        if (!exec(QString::fromLatin1(statement))) return false;
    }
    QSqlDatabase db = QSqlDatabase::database(connection()->name, false);
    for (const AddedColumn& c : kAddedColumns) {
        // Probed quietly: a missing column is the expected case for an old file.
        QSqlQuery probe(db);
        if (probe.exec(
                QStringLiteral("SELECT %1 FROM %2 WHERE 1 = 0").arg(QLatin1String(c.column), QLatin1String(c.table))))
            continue;
        if (!exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                      .arg(QLatin1String(c.table), QLatin1String(c.column), QLatin1String(c.definition)))) {
            return false;
        }
    }
    return true;
}

bool Database::isReady()
{
    if (exec(QStringLiteral("SELECT 1"))) return true;
    Connection* c = connection();
    if (!c) return false;
    QSqlDatabase db = QSqlDatabase::database(c->name, false);
    if (!db.isValid()) return false;
    c->statements.clear(); // prepared on the lost connection
    db.close();
    return db.open() && exec(QStringLiteral("SELECT 1")).has_value();
}

std::optional<SqlResult> Database::exec(const QString& sql, const QVariantList& values)
{
    Connection* c = connection();
    if (!c) return std::nullopt;
    QSqlDatabase db = QSqlDatabase::database(c->name, false);
    if (!db.isValid() || !db.isOpen()) return std::nullopt;
    // Statements without values run as they are: PostgreSQL cannot prepare DDL.
    if (values.isEmpty()) {
        auto statement = std::make_shared<SqlResult::Statement>(SqlResult::Statement{QSqlQuery(db)});
        if (!statement->query.exec(sql)) {
            ServerLog::log(
                QStringLiteral("数据库：执行失败：%1（%2）").arg(statement->query.lastError().text(), sql.left(80)));
            return std::nullopt;
        }
        return SqlResult(std::move(statement));
    }
    std::shared_ptr<SqlResult::Statement>& cached = c->statements[sql];
    std::shared_ptr<SqlResult::Statement> statement = cached;
    if (!statement || statement->inUse) {
        // Not prepared yet, or its last result is still being read: a fresh one.
        statement = std::make_shared<SqlResult::Statement>(SqlResult::Statement{QSqlQuery(db)});
        if (!statement->query.prepare(sql)) {
            ServerLog::log(QStringLiteral("数据库：语句准备失败：%1（%2）")
                               .arg(statement->query.lastError().text(), sql.left(80)));
            if (!cached) c->statements.remove(sql);
            return std::nullopt;
        }
        if (!cached) cached = statement;
    }
    for (int i = 0; i < values.size(); ++i)
        statement->query.bindValue(i, values[i]);
    if (!statement->query.exec()) {
        ServerLog::log(
            QStringLiteral("数据库：执行失败：%1（%2）").arg(statement->query.lastError().text(), sql.left(80)));
        statement->query.finish();
        return std::nullopt;
    }
    return SqlResult(std::move(statement));
}

bool Database::transaction(const std::function<bool()>& work)
{
    Connection* c = connection();
    if (!c) return false;
    QSqlDatabase db = QSqlDatabase::database(c->name, false);
    if (!db.isValid() || !db.transaction()) return false;
    if (!work()) {
        db.rollback();
        return false;
    }
    return db.commit();
}
