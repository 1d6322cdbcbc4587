#include "storage/DatabaseConfig.h"

#include <QUrl>
#include <QUrlQuery>

QString DatabaseConfig::describe() const
{
    if (!isPostgres()) return QStringLiteral("SQLite ") + databaseName;
    QString where = host.isEmpty() ? QStringLiteral("默认主机") : host;
    if (port > 0) where += QLatin1Char(':') + QString::number(port);
    return QStringLiteral("PostgreSQL %1/%2").arg(where, databaseName);
}

Result<DatabaseConfig, QString> DatabaseConfig::parse(const QString& connectionString)
{
    using R = Result<DatabaseConfig, QString>;
    const QString s = connectionString.trimmed();
    DatabaseConfig config;
    if (s.isEmpty()) return R::failure(QStringLiteral("数据库连接串为空"));

    if (s.startsWith(QLatin1String("postgres://")) || s.startsWith(QLatin1String("postgresql://"))) {
        const QUrl url(s, QUrl::StrictMode);
        if (!url.isValid()) return R::failure(QStringLiteral("无法解析 PostgreSQL 连接串"));
        config.driver = QStringLiteral("QPSQL");
        config.host = url.host();
        config.port = url.port(-1);
        config.user = url.userName(QUrl::FullyDecoded);
        config.password = url.password(QUrl::FullyDecoded);
        config.databaseName = url.path(QUrl::FullyDecoded).mid(1);
        QStringList options;
        const QUrlQuery query(url);
        for (const auto& item : query.queryItems(QUrl::FullyDecoded)) {
            if (item.first == QLatin1String("host")) {
                config.host = item.second; // libpq style: a unix socket folder
            } else if (item.first == QLatin1String("port")) {
                bool ok = false;
                config.port = item.second.toInt(&ok);
                if (!ok) return R::failure(QStringLiteral("PostgreSQL 端口不是数字"));
            } else {
                if (item.first.contains(QLatin1Char(';')) || item.second.contains(QLatin1Char(';'))) {
                    return R::failure(QStringLiteral("PostgreSQL 连接参数不能含分号"));
                }
                options << item.first + QLatin1Char('=') + item.second;
            }
        }
        config.connectOptions = options.join(QLatin1Char(';'));
        if (config.databaseName.isEmpty()) return R::failure(QStringLiteral("PostgreSQL 连接串缺少数据库名"));
        return R::success(config);
    }

    config.driver = QStringLiteral("QSQLITE");
    QString path = s;
    if (path.startsWith(QLatin1String("sqlite:"))) path = path.mid(7);
    if (path.startsWith(QLatin1String("//"))) path = path.mid(2); // sqlite:///abs/path
    if (path.isEmpty()) return R::failure(QStringLiteral("SQLite 文件路径为空"));
    config.databaseName = path;
    return R::success(config);
}
