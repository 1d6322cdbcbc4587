#include "voice/VoiceGateway.h"

#include "auth/AuthService.h"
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

VoiceGateway::VoiceGateway(AuthService& auth, QObject* parent)
    : QObject(parent), m_auth(auth), m_webSockets(QStringLiteral("voxbee-server"), QWebSocketServer::NonSecureMode)
{
    connect(&m_webSockets, &QWebSocketServer::newConnection, this, &VoiceGateway::onNewConnection);
}

VoiceGateway::~VoiceGateway() = default;

void VoiceGateway::setEndpoint(const QString& path, std::shared_ptr<VoiceEndpoint> endpoint)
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
    const auto token = head.bearerToken();
    const auto user = token ? m_auth.userForToken(*token) : std::nullopt;
    if (!user) return refuse(socket, HttpResponse::error(401));
    const auto endpoint = m_endpoints.value(head.path);
    if (!endpoint) {
        return refuse(socket, HttpResponse::error(503, QStringLiteral("语音服务还没配置好，请稍后再试。")));
    }
    m_pending.insert(peerKey(socket->peerAddress(), socket->peerPort()), {head.path, *user});
    connect(socket, &QTcpSocket::disconnected, this,
            [this, key = peerKey(socket->peerAddress(), socket->peerPort())] { m_pending.remove(key); });
    m_webSockets.handleConnection(socket);
    // The handshake was only peeked at and is already buffered: let the
    // WebSocket server see it without waiting for more bytes.
    if (socket->bytesAvailable() > 0) QMetaObject::invokeMethod(socket, "readyRead", Qt::QueuedConnection);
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
        endpoint->accept(ws, pending.second);
    }
}
