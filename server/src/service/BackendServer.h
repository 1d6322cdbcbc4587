#pragma once

#include "platform/Result.h"
#include "service/ServerClock.h"
#include "service/ServerConfig.h"

#include <QObject>
#include <QTimer>

#include <memory>

class AuthService;
class ChatAnswerer;
class ChatService;
class ClientEventsService;
class Database;
class HttpServer;
class KnowledgeIndex;
class Mailer;
class RateLimiter;
class ReleaseService;
class SpeechService;
class SpeechSynthesizer;
class VoiceGateway;

// The whole backend: database, services and the HTTP server they answer on.
class BackendServer : public QObject {
    Q_OBJECT
public:
    explicit BackendServer(ServerConfig config, ServerClock clock = systemClock(), QObject* parent = nullptr);
    ~BackendServer() override;

    // Opens the database and starts listening.
    Result<Unit, QString> start();

    quint16 port() const;
    // Forgets what has expired: codes, tokens, rate windows, old diagnostics.
    void housekeep();
    VoiceGateway& voiceGateway() { return *m_voice; }
    Database& database() { return *m_database; }

private:
    void registerHealth();
    // Makes room for the connection ceiling among the process's descriptors.
    Result<Unit, QString> reserveDescriptors();
    void plugInVoiceEndpoints();
    // The knowledge file the offline answerer searches, read once.
    std::shared_ptr<const KnowledgeIndex> loadKnowledge() const;

    ServerConfig m_config;
    ServerClock m_clock;
    std::unique_ptr<Database> m_database;
    std::unique_ptr<RateLimiter> m_limiter;
    std::unique_ptr<Mailer> m_mailer;
    std::unique_ptr<ChatAnswerer> m_answerer;
    std::unique_ptr<SpeechSynthesizer> m_synthesizer;
    std::unique_ptr<AuthService> m_auth;
    std::unique_ptr<ChatService> m_chat;
    std::unique_ptr<SpeechService> m_speech;
    std::unique_ptr<ClientEventsService> m_events;
    std::unique_ptr<ReleaseService> m_releases;
    std::unique_ptr<VoiceGateway> m_voice;
    std::unique_ptr<HttpServer> m_http; // last: its connections reach into the services
    QTimer m_housekeeping;
};
