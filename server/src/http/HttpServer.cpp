#include "http/HttpServer.h"

#include "http/HttpConnection.h"
#include "service/ServerLog.h"

#include <QPointer>

#include <memory>

HttpServer::HttpServer(Options options, QObject* parent) : QObject(parent), m_options(std::move(options))
{
    connect(&m_tcp, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
    connect(&m_tcp, &QTcpServer::acceptError, this, &HttpServer::onAcceptError);
    m_resumeAccepting.setSingleShot(true);
    m_resumeAccepting.setInterval(200);
    connect(&m_resumeAccepting, &QTimer::timeout, this, [this] { m_tcp.resumeAccepting(); });
}

bool HttpServer::allowsHost(const QByteArray& hostHeader) const
{
    if (m_options.allowedHosts.isEmpty()) return true;
    QString host = QString::fromLatin1(hostHeader).trimmed().toLower();
    // "name:port", "[v6]:port"
    if (const qsizetype colon = host.lastIndexOf(QLatin1Char(':')); colon > host.lastIndexOf(QLatin1Char(']'))) {
        host.truncate(colon);
    }
    if (host.endsWith(QLatin1Char('.'))) host.chop(1);
    return m_options.allowedHosts.contains(host);
}

void HttpServer::onAcceptError(QAbstractSocket::SocketError error)
{
    // Qt stops accepting after a failure such as running out of descriptors;
    // try again shortly instead of either spinning or never accepting again.
    if (!m_acceptFailureLogged) {
        ServerLog::log(QStringLiteral("接受连接失败（%1）：%2，稍后重试").arg(int(error)).arg(m_tcp.errorString()));
        m_acceptFailureLogged = true;
    }
    m_tcp.pauseAccepting();
    m_resumeAccepting.start();
}

void HttpServer::holdPlace(QTcpSocket* socket)
{
    const QString address = socket->peerAddress().toString();
    ++m_connections;
    ++m_perAddress[address];
    auto released = std::make_shared<bool>(false);
    QPointer<HttpServer> self(this);
    auto release = [self, address, released] {
        if (*released || !self) return;
        *released = true;
        --self->m_connections;
        if (--self->m_perAddress[address] <= 0) self->m_perAddress.remove(address);
    };
    connect(socket, &QAbstractSocket::disconnected, this, release);
    connect(socket, &QObject::destroyed, this, release);
}

HttpServer::~HttpServer()
{
    // Connections are children; they reach back to the server only through a QPointer.
    m_tcp.close();
}

void HttpServer::route(const QByteArray& method, const QString& path, qint64 maxBodyBytes, HttpHandler handler)
{
    m_routes.push_back(HttpRoute{method, path, false, maxBodyBytes, std::move(handler)});
}

void HttpServer::routePrefix(const QByteArray& method, const QString& prefix, qint64 maxBodyBytes, HttpHandler handler)
{
    m_routes.push_back(HttpRoute{method, prefix, true, maxBodyBytes, std::move(handler)});
}

void HttpServer::upgradeRoute(const QString& path, HttpUpgradeHandler handler)
{
    m_upgrades.append({path, std::move(handler)});
}

bool HttpServer::listen(const QHostAddress& address, quint16 port)
{
    // Qt's default queue of 50 unaccepted connections drops the rest of a
    // burst, and each dropped client retries only after a second.
    m_tcp.setListenBacklogSize(m_options.maxConnections);
    return m_tcp.listen(address, port);
}

HttpServer::Match HttpServer::match(const QByteArray& method, const QString& path) const
{
    Match result;
    // HEAD is answered by the GET route with the body left out.
    const QByteArray wanted = method == "HEAD" ? QByteArray("GET") : method;
    QList<QByteArray> allowed;
    for (const HttpRoute& r : m_routes) {
        const bool pathMatches = r.prefix ? (path.startsWith(r.path) && path.size() > r.path.size()) : path == r.path;
        if (!pathMatches) continue;
        if (r.method == wanted) {
            result.route = &r;
            return result;
        }
        result.pathKnown = true;
        if (!allowed.contains(r.method)) allowed.append(r.method);
        if (r.method == "GET" && !allowed.contains("HEAD")) allowed.append("HEAD");
    }
    result.allowed = allowed.join(", ");
    return result;
}

const HttpUpgradeHandler* HttpServer::upgradeHandler(const QString& path) const
{
    for (const auto& u : m_upgrades) {
        if (u.first == path) return &u.second;
    }
    return nullptr;
}

void HttpServer::onNewConnection()
{
    m_acceptFailureLogged = false;
    while (QTcpSocket* socket = m_tcp.nextPendingConnection())
        serve(socket);
}

void HttpServer::serve(QTcpSocket* socket)
{
    const bool full = m_connections >= m_options.maxConnections ||
                      (m_options.maxConnectionsPerAddress > 0 &&
                       openConnectionsFrom(socket->peerAddress()) >= m_options.maxConnectionsPerAddress);
    if (full) {
        // The descriptor is closed as soon as these few bytes are out.
        socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        return;
    }
    holdPlace(socket);
    new HttpConnection(socket, this);
}
