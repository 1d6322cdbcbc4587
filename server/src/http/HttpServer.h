#pragma once

#include "http/HttpParser.h"
#include "http/HttpRequest.h"
#include "http/HttpResponder.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

#include <functional>
#include <list>
#include <memory>

using HttpHandler = std::function<void(const HttpRequest& request, const std::shared_ptr<HttpResponder>& responder)>;

// Receives a connection whose WebSocket handshake request is still unread in
// the socket, so a QWebSocketServer can take it over (handleConnection). The
// handler owns the socket from then on.
using HttpUpgradeHandler = std::function<void(const HttpRequest& head, QTcpSocket* socket)>;

struct HttpRoute {
    QByteArray method;
    QString path;
    bool prefix = false; // path is a prefix ("/v1/app/download/")
    qint64 maxBodyBytes = 0;
    HttpHandler handler;
};

// A small HTTP/1.1 server: keep-alive, chunked bodies both ways, bounded
// heads and bodies, time-outs for slow clients, and WebSocket upgrades
// handed to whoever registered the path.
class HttpServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        HttpParser::Limits limits;
        int requestTimeoutMs = 30000;     // from a request's first byte until it is complete
        int idleTimeoutMs = 60000;        // keep-alive connection without a request
        int firstByteTimeoutMs = 10000;   // a new connection without a byte
        int writeTimeoutMs = 30000;       // unsent bytes that do not move
        int maxConnections = 1024;        // upgraded sockets count until they close
        int maxConnectionsPerAddress = 0; // 0: no cap (behind a proxy every client has its address)
        QStringList allowedHosts;         // Host header names (port ignored); empty: any
    };

    explicit HttpServer(Options options, QObject* parent = nullptr);
    explicit HttpServer(QObject* parent = nullptr) : HttpServer(Options{}, parent) {}
    ~HttpServer() override;

    void route(const QByteArray& method, const QString& path, qint64 maxBodyBytes, HttpHandler handler);
    void routePrefix(const QByteArray& method, const QString& prefix, qint64 maxBodyBytes, HttpHandler handler);
    void upgradeRoute(const QString& path, HttpUpgradeHandler handler);

    bool listen(const QHostAddress& address, quint16 port);
    // Serves a connection accepted elsewhere (one end of a socket pair, say)
    // as if it had come in through listen(); the server takes the socket.
    void serve(QTcpSocket* socket);
    quint16 port() const { return m_tcp.serverPort(); }
    QString errorString() const { return m_tcp.errorString(); }
    int openConnections() const { return m_connections; }
    int openConnectionsFrom(const QHostAddress& address) const { return m_perAddress.value(address.toString()); }
    bool allowsHost(const QByteArray& hostHeader) const;

    const Options& options() const { return m_options; }

    struct Match {
        const HttpRoute* route = nullptr;
        bool pathKnown = false; // another method would have matched
        QByteArray allowed;     // the "Allow" header for a 405
    };
    Match match(const QByteArray& method, const QString& path) const;
    const HttpUpgradeHandler* upgradeHandler(const QString& path) const;

private:
    friend class HttpConnection;
    void onNewConnection();
    void onAcceptError(QAbstractSocket::SocketError error);
    // The connection's place is given back once, when its socket is closed or deleted.
    void holdPlace(QTcpSocket* socket);

    Options m_options;

    QTcpServer m_tcp;
    QTimer m_resumeAccepting;
    std::list<HttpRoute> m_routes; // stable addresses: connections point at their route
    QList<QPair<QString, HttpUpgradeHandler>> m_upgrades;
    int m_connections = 0;
    QHash<QString, int> m_perAddress;
    bool m_acceptFailureLogged = false;
};
