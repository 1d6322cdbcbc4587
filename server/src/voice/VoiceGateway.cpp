#include "voice/VoiceGateway.h"

#include "auth/AuthService.h"
#include "http/HttpParser.h"
#include "http/HttpServer.h"

#include <QTcpSocket>
#include <QWebSocket>

namespace {

QString peerKey(const QHostAddress& address, quint16 port)
{
    return address.toString() + QLatin1Char('#') + QString::number(port);
}

void refuse(QTcpSocket* socket, const HttpResponse& response)
{
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + HttpResponse::reasonPhrase(response.status) + "\r\n";
    for (const auto& h : response.headers)
        out += h.first + ": " + h.second + "\r\n";
    out +=
        "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n" + response.body;
    socket->write(out);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
}

} // namespace

VoiceGateway::VoiceGateway(AuthService& auth, int socketsPerUser, QObject* parent)
    : QObject(parent), m_auth(auth), m_socketsPerUser(socketsPerUser),
      m_webSockets(QStringLiteral("voxbee-server"), QWebSocketServer::NonSecureMode)
{
    connect(&m_webSockets, &QWebSocketServer::newConnection, this, &VoiceGateway::onNewConnection);
}

VoiceGateway::~VoiceGateway() = default;

void VoiceGateway::setEndpoint(const QString& path, std::shared_ptr<VoiceSocketEndpoint> endpoint)
{
    m_endpoints.insert(path, std::move(endpoint));
}

void VoiceGateway::registerRoutes(HttpServer& server, const QStringList& paths)
{
    for (const QString& path : paths) {
        server.upgradeRoute(path, [this](const HttpRequest& head, QTcpSocket* socket) { upgrade(head, socket); });
        // A plain request to a voice path: it only works as a WebSocket.
        server.route(
            "GET", path, 0,
            m_auth.authenticated([](const HttpRequest&, const std::shared_ptr<HttpResponder>& out, const AuthUser&) {
                HttpResponse response = HttpResponse::error(426, QStringLiteral("这个地址只接受 WebSocket 连接。"));
                response.addHeader("Upgrade", "websocket");
                out->send(response);
            }));
    }
}

void VoiceGateway::upgrade(const HttpRequest& head, QTcpSocket* socket)
{
    // A client waits for the answer to its handshake before it sends frames.
    // Frames already here would be read by the new WebSocket before the
    // endpoint is connected to it, and lost.
    const qsizetype headLength = HttpParser::headLength(socket->peek(socket->bytesAvailable()));
    if (headLength <= 0 || socket->bytesAvailable() > headLength) {
        return refuse(socket, HttpResponse::error(400, QStringLiteral("请等握手完成后再发送数据。")));
    }
    // Nor is anything read from the client until the endpoint has the socket.
    socket->setReadBufferSize(headLength);
    const auto token = head.bearerToken();
    const auto user = token ? m_auth.userForToken(*token) : std::nullopt;
    if (!user) return refuse(socket, HttpResponse::error(401));
    const auto endpoint = m_endpoints.value(head.path);
    if (!endpoint) {
        return refuse(socket, HttpResponse::error(503, QStringLiteral("语音服务还没配置好，请稍后再试。")));
    }
    if (m_perUser.value(user->id) >= m_socketsPerUser) {
        return refuse(socket, HttpResponse::error(429, QStringLiteral("语音连接太多了，请先关闭其他连接。"), 5));
    }
    // Counted from the handshake until the socket is closed, however it ends.
    ++m_perUser[user->id];
    const QString tokenHash = AuthService::hashed(*token);
    m_byToken.insert(tokenHash, socket);
    auto released = std::make_shared<bool>(false);
    const auto release = [this, released, id = user->id, tokenHash, guarded = QPointer<QTcpSocket>(socket)] {
        if (*released) return;
        *released = true;
        if (--m_perUser[id] <= 0) m_perUser.remove(id);
        m_byToken.remove(tokenHash, guarded);
        m_byToken.remove(tokenHash, QPointer<QTcpSocket>());
    };
    connect(socket, &QTcpSocket::disconnected, this, release);
    connect(socket, &QObject::destroyed, this, release);
    m_pending.insert(peerKey(socket->peerAddress(), socket->peerPort()), {head.path, *user});
    connect(socket, &QTcpSocket::disconnected, this,
            [this, key = peerKey(socket->peerAddress(), socket->peerPort())] { m_pending.remove(key); });
    m_webSockets.handleConnection(socket);
    // The handshake was only peeked at and is already buffered: let the
    // WebSocket server see it without waiting for more bytes.
    if (socket->bytesAvailable() > 0) QMetaObject::invokeMethod(socket, "readyRead", Qt::QueuedConnection);
}

void VoiceGateway::endSocketsOf(const QString& tokenHash)
{
    const auto sockets = m_byToken.values(tokenHash);
    for (const QPointer<QTcpSocket>& socket : sockets) {
        // Aborting the transport ends the WebSocket and, with it, its session.
        if (socket) socket->abort();
    }
}

void VoiceGateway::onNewConnection()
{
    while (QWebSocket* ws = m_webSockets.nextPendingConnection()) {
        const auto pending = m_pending.take(peerKey(ws->peerAddress(), ws->peerPort()));
        const auto endpoint = m_endpoints.value(pending.first);
        if (!endpoint) {
            ws->close(QWebSocketProtocol::CloseCodeGoingAway);
            ws->deleteLater();
            continue;
        }
        ws->setReadBufferSize(0);
        endpoint->accept(ws, pending.second);
    }
}
