#pragma once

#include "service/BackendServer.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QString>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>
#include <optional>

class QtSerialQueueFactory;
class VolcengineASRClient;

// A private PostgreSQL cluster for the tests of one process: initdb into a
// temporary folder, started on a unix socket in that folder and a free port,
// run as the "postgres" system user when the tests run as root (the server
// refuses root), stopped and removed at exit.
class PostgresCluster {
public:
    static PostgresCluster* shared(); // nullptr when it cannot run here; see skipReason()
    static QString skipReason();

    // A fresh, empty database on the cluster, as a connection string.
    QString createDatabase();
    void stop();

private:
    PostgresCluster() = default;
    bool start(QString* why);
    QString m_root;
    QString m_bin;
    quint16 m_port = 0;
    int m_databases = 0;
    bool m_running = false;
};

struct HttpReply {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QString networkError;

    QJsonObject json() const;
    QByteArray header(const QByteArray& name) const;
};

// A running BackendServer on a free loopback port with a clock the test moves.
class ServerHarness {
public:
    // `database`: "sqlite" (a fresh file) or a connection string.
    explicit ServerHarness(const QString& database = QStringLiteral("sqlite"),
                           std::function<void(ServerConfig&)> configure = {});
    ~ServerHarness();

    bool started() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    quint16 port() const { return m_server ? m_server->port() : 0; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    BackendServer& server() { return *m_server; }
    QString dataDir() const { return m_dir.path(); }

    void advance(int seconds) { m_now = m_now.addSecs(seconds); }
    QDateTime now() const { return m_now; }

    HttpReply request(const QByteArray& method, const QString& path, const QByteArray& body = {},
                      const QByteArray& token = {}, const QList<QPair<QByteArray, QByteArray>>& headers = {});
    HttpReply post(const QString& path, const QJsonObject& body, const QByteArray& token = {});
    HttpReply get(const QString& path, const QByteArray& token = {}) { return request("GET", path, {}, token); }

    // Bytes straight onto a socket; everything the server sends back until
    // it closes the connection or `timeoutMs` passes.
    QByteArray raw(const QByteArray& bytes, int timeoutMs = 3000);

    // Signs in as `email` through request-code and verify-code.
    QByteArray signIn(const QString& email);
    bool isServing();

private:
    QTemporaryDir m_dir;
    QDateTime m_now = QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);
    std::unique_ptr<BackendServer> m_server;
    QNetworkAccessManager m_network;
    QString m_error;
};

// The data lines of a chat stream, decoded.
QList<QJsonObject> chatEvents(const QByteArray& body);

// The desktop recogniser's client for the server's /v1/voice/asr, signed in with `token`.
std::shared_ptr<VolcengineASRClient> recognitionClient(ServerHarness& s, const QByteArray& token,
                                                       QtSerialQueueFactory& queues);

// The cloud speech service on the loopback: it notes the headers of each
// connection and echoes every frame ("echo:" + frame); with `floodBytes` it
// answers a connection's first frame with that much audio at once instead.
class FakeCloud {
public:
    FakeCloud() : m_server(QStringLiteral("cloud"), QWebSocketServer::NonSecureMode)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QWebSocketServer::newConnection, [this] {
            while (QWebSocket* ws = m_server.nextPendingConnection()) {
                for (const char* h :
                     {"X-Api-App-Key", "X-Api-Access-Key", "X-Api-Resource-Id", "X-Api-Connect-Id", "Authorization"})
                    headers[h] = ws->request().rawHeader(h);
                QObject::connect(ws, &QWebSocket::binaryMessageReceived, ws, [this, ws](const QByteArray& m) {
                    if (floodBytes <= 0) return void(ws->sendBinaryMessage("echo:" + m));
                    for (qint64 sent = 0; sent < floodBytes; sent += 65536)
                        ws->sendBinaryMessage(QByteArray(65536, '\x11'));
                });
                QObject::connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
            }
        });
    }
    QString url(const char* path) const
    {
        return QStringLiteral("ws://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    QMap<QByteArray, QByteArray> headers;
    qint64 floodBytes = 0;

private:
    QWebSocketServer m_server;
};
