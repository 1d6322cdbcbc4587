#include "ServerTestSupport.h"

#include "platform/linux/QtMainQueue.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/QtSerialQueue.h"
#include "platform/linux/QtWebSocket.h"
#include "service/ServerLog.h"
#include "speech/recognition/VolcengineASRClient.h"
#include "support/TestHelpers.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdlib>
#include <unistd.h>

namespace {

QString g_skipReason;

QString findPostgresBin()
{
    QDir lib(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    std::reverse(versions.begin(), versions.end());
    for (const QString& v : versions) {
        const QString bin = lib.filePath(v + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb"))) return bin;
    }
    return {};
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Runs a PostgreSQL tool, as "postgres" when we are root.
bool runTool(const QString& program, const QStringList& arguments, QString* output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (::geteuid() == 0) {
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} +
                    arguments);
    } else {
        p.start(program, arguments);
    }
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    if (output) *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

PostgresCluster* PostgresCluster::shared()
{
    static PostgresCluster* cluster = [] {
        auto* c = new PostgresCluster;
        QString why;
        if (!c->start(&why)) {
            g_skipReason = why;
            c->stop();
            delete c;
            return static_cast<PostgresCluster*>(nullptr);
        }
        std::atexit([] {
            if (auto* running = PostgresCluster::shared()) running->stop();
        });
        return c;
    }();
    return cluster;
}

QString PostgresCluster::skipReason()
{
    return g_skipReason;
}

bool PostgresCluster::start(QString* why)
{
    m_bin = findPostgresBin();
    if (m_bin.isEmpty()) {
        *why = QStringLiteral("PostgreSQL is not installed (sh scripts/bootstrap installs it)");
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        *why = QStringLiteral("the Qt PostgreSQL driver is missing");
        return false;
    }
    // Outside the test HOME: its folder is private to root and the cluster runs as "postgres".
    QByteArray pattern("/tmp/voxbee-pg-XXXXXX");
    if (!::mkdtemp(pattern.data())) {
        *why = QStringLiteral("cannot make a temporary folder");
        return false;
    }
    m_root = QString::fromLocal8Bit(pattern);
    if (::geteuid() == 0) {
        QString out;
        if (!runTool(QStringLiteral("/bin/true"), {}, &out)) {
            *why = QStringLiteral("cannot run commands as the postgres user: ") + out;
            return false;
        }
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("postgres:postgres"), m_root});
    }
    QString out;
    if (!runTool(m_bin + QStringLiteral("/initdb"),
                 {QStringLiteral("-D"), m_root + QStringLiteral("/data"), QStringLiteral("-U"),
                  QStringLiteral("postgres"), QStringLiteral("--auth=trust"), QStringLiteral("-E"),
                  QStringLiteral("UTF8"), QStringLiteral("--no-sync")},
                 &out)) {
        *why = QStringLiteral("initdb failed: ") + out.right(400);
        return false;
    }
    m_port = freePort();
    const QString options = QStringLiteral("-k %1 -p %2 -c listen_addresses='' -c fsync=off").arg(m_root).arg(m_port);
    if (!runTool(m_bin + QStringLiteral("/pg_ctl"),
                 {QStringLiteral("-D"), m_root + QStringLiteral("/data"), QStringLiteral("-o"), options,
                  QStringLiteral("-l"), m_root + QStringLiteral("/server.log"), QStringLiteral("-w"),
                  QStringLiteral("start")},
                 &out)) {
        *why = QStringLiteral("pg_ctl start failed: ") + out.right(400);
        return false;
    }
    m_running = true;
    return true;
}

QString PostgresCluster::createDatabase()
{
    const QString name = QStringLiteral("voxbee_test_%1").arg(++m_databases);
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("pg-admin"));
        admin.setHostName(m_root);
        admin.setPort(m_port);
        admin.setUserName(QStringLiteral("postgres"));
        admin.setDatabaseName(QStringLiteral("postgres"));
        if (admin.open()) {
            QSqlQuery q(admin);
            q.exec(QStringLiteral("CREATE DATABASE ") + name);
            admin.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("pg-admin"));
    return QStringLiteral("postgresql://postgres@/%1?host=%2&port=%3").arg(name, m_root).arg(m_port);
}

void PostgresCluster::stop()
{
    if (m_running) {
        runTool(m_bin + QStringLiteral("/pg_ctl"),
                {QStringLiteral("-D"), m_root + QStringLiteral("/data"), QStringLiteral("-m"), QStringLiteral("fast"),
                 QStringLiteral("-w"), QStringLiteral("stop")},
                nullptr);
        m_running = false;
    }
    if (!m_root.isEmpty()) QDir(m_root).removeRecursively();
    m_root.clear();
}

QJsonObject HttpReply::json() const
{
    return QJsonDocument::fromJson(body).object();
}

QByteArray HttpReply::header(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.toLower() == name.toLower()) return h.second;
    }
    return {};
}

ServerHarness::ServerHarness(const QString& database, std::function<void(ServerConfig&)> configure)
{
    ServerLog::setQuiet(!qEnvironmentVariableIsSet("VOXBEE_SERVER_TEST_LOG"));
    ServerConfig config;
    config.host = QHostAddress(QHostAddress::LocalHost);
    config.port = 0;
    config.dataDir = m_dir.path();
    if (database != QLatin1String("sqlite")) config.database = database;
    if (configure) configure(config);
    m_server = std::make_unique<BackendServer>(config, [this] { return m_now; });
    const auto started = m_server->start();
    if (!started) m_error = started.error();
}

ServerHarness::~ServerHarness()
{
    m_server.reset();
}

HttpReply ServerHarness::request(const QByteArray& method, const QString& path, const QByteArray& body,
                                 const QByteArray& token, const QList<QPair<QByteArray, QByteArray>>& headers)
{
    QNetworkRequest request(QUrl(baseUrl() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    if (!token.isNull()) request.setRawHeader("Authorization", "Bearer " + token);
    for (const auto& h : headers)
        request.setRawHeader(h.first, h.second);
    QNetworkReply* reply = m_network.sendCustomRequest(request, method, body);
    bool finished = false;
    QObject::connect(reply, &QNetworkReply::finished, [&] { finished = true; });
    TestHelpers::waitUntil([&] { return finished; }, 20000);
    HttpReply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.headers = reply->rawHeaderPairs();
    if (reply->error() != QNetworkReply::NoError && out.status == 0) out.networkError = reply->errorString();
    reply->deleteLater();
    return out;
}

HttpReply ServerHarness::post(const QString& path, const QJsonObject& body, const QByteArray& token)
{
    return request("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact), token);
}

QByteArray ServerHarness::raw(const QByteArray& bytes, int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port());
    if (!TestHelpers::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 3000)) return {};
    socket.write(bytes);
    QByteArray received;
    TestHelpers::waitUntil(
        [&] {
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
    received += socket.readAll();
    return received;
}

QByteArray ServerHarness::signIn(const QString& email)
{
    const HttpReply code = post(QStringLiteral("/v1/auth/email/request-code"), {{QStringLiteral("email"), email}});
    const QString devCode = code.json().value(QStringLiteral("devCode")).toString();
    const HttpReply verified = post(QStringLiteral("/v1/auth/email/verify-code"),
                                    {{QStringLiteral("email"), email}, {QStringLiteral("code"), devCode}});
    return verified.json().value(QStringLiteral("accessToken")).toString().toUtf8();
}

bool ServerHarness::isServing()
{
    const HttpReply ready = get(QStringLiteral("/health/ready"));
    return ready.status == 200 && ready.json().value(QStringLiteral("status")).toString() == QLatin1String("ready");
}

QList<QJsonObject> chatEvents(const QByteArray& body)
{
    QList<QJsonObject> events;
    for (const QByteArray& line : body.split('\n')) {
        if (!line.startsWith("data:")) continue;
        events << QJsonDocument::fromJson(line.mid(5).trimmed()).object();
    }
    return events;
}

std::shared_ptr<VolcengineASRClient> recognitionClient(ServerHarness& s, const QByteArray& token,
                                                       QtSerialQueueFactory& queues)
{
    const QUrl base(s.baseUrl());
    return VolcengineASRClient::create(
        VoiceEndpointFactory([token] { return std::optional(QString::fromUtf8(token)); }, [base] { return base; }),
        std::make_shared<QtWebSocketFactory>(), queues, std::make_shared<QtScheduler>(),
        std::make_shared<QtMainQueue>());
}
