#pragma once

#include "voice/VoiceEndpoint.h"

#include <QHash>
#include <QObject>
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
    explicit VoiceGateway(AuthService& auth, QObject* parent = nullptr);
    ~VoiceGateway() override;

    // Plugs in the endpoint for a path such as "/v1/voice/asr".
    void setEndpoint(const QString& path, std::shared_ptr<VoiceEndpoint> endpoint);

    // Registers the upgrade handlers and the plain-HTTP answers of the paths.
    void registerRoutes(HttpServer& server, const QStringList& paths);

private:
    void upgrade(const HttpRequest& head, QTcpSocket* socket);
    void onNewConnection();

    AuthService& m_auth;
    QWebSocketServer m_webSockets;
    QHash<QString, std::shared_ptr<VoiceEndpoint>> m_endpoints;
    // Handshakes in progress, by "address:port" of the peer.
    QHash<QString, std::pair<QString, AuthUser>> m_pending;
};
