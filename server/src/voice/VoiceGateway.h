#pragma once

#include "voice/VoiceSocketEndpoint.h"

#include <QHash>
#include <QMultiHash>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QWebSocketServer>

#include <memory>

class AuthService;
class HttpServer;
class QTcpSocket;
struct HttpRequest;

// Accepts the WebSocket upgrades of the voice paths. The bearer token is
// checked on the handshake request before any WebSocket exists; a path
// without an endpoint answers 503, so the client falls back to the system
// voice or recogniser instead of waiting.
class VoiceGateway : public QObject {
    Q_OBJECT
public:
    // `socketsPerUser`: voice sockets one user may hold open at once.
    explicit VoiceGateway(AuthService& auth, int socketsPerUser = 2, QObject* parent = nullptr);
    ~VoiceGateway() override;

    // Plugs in the endpoint for a path such as "/v1/voice/asr".
    void setEndpoint(const QString& path, std::shared_ptr<VoiceSocketEndpoint> endpoint);

    // Registers the upgrade handlers and the plain-HTTP answers of the paths.
    void registerRoutes(HttpServer& server, const QStringList& paths);

    // Ends at once every voice socket opened with the token of this hash
    // (the token was revoked).
    void endSocketsOf(const QString& tokenHash);
    int openSockets(const QString& userId) const { return m_perUser.value(userId); }

private:
    void upgrade(const HttpRequest& head, QTcpSocket* socket);
    void onNewConnection();

    AuthService& m_auth;
    int m_socketsPerUser;
    QWebSocketServer m_webSockets;
    QHash<QString, std::shared_ptr<VoiceSocketEndpoint>> m_endpoints;
    // Handshakes in progress, by "address:port" of the peer.
    QHash<QString, std::pair<QString, AuthUser>> m_pending;
    QHash<QString, int> m_perUser;
    // Open sockets (the TCP transport under each WebSocket) by token hash.
    QMultiHash<QString, QPointer<QTcpSocket>> m_byToken;
};
