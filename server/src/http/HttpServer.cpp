#include "http/HttpServer.h"

#include "http/HttpConnection.h"

HttpServer::HttpServer(Options options, QObject* parent) : QObject(parent), m_options(std::move(options))
{
    connect(&m_tcp, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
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
    while (QTcpSocket* socket = m_tcp.nextPendingConnection()) {
        if (m_connections >= m_options.maxConnections) {
            socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        ++m_connections;
        new HttpConnection(socket, this);
    }
}
