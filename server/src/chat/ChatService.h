#pragma once

#include "auth/AuthService.h"
#include "service/RequestDecoding.h"

#include <QObject>
#include <QThreadPool>

#include <memory>
#include <variant>

class ChatAnswerer;
class RateLimiter;

// POST /v1/chat/stream: {"messages": [...]} -> 200 and "data: {json}" lines
// with "delta" pieces, then {"done": true, "answer"} or {"error"}.
class ChatService {
public:
    struct Settings {
        // The answerer works synchronously (the offline one): run the whole
        // request on worker threads, one per core, so no question holds up
        // the server's thread.
        bool answerOffThread = false;
        // Bounds on what the answerer is given: the last user message is cut
        // to this many characters, reference entries (blocks between empty
        // lines) and lines.
        int maxMessageCharacters = 8000;
        int maxEntries = 32;
        int maxLines = 200;
    };

    ChatService(AuthService& auth, RateLimiter& limiter, ChatAnswerer& answerer, Settings settings)
        : m_auth(auth), m_limiter(limiter), m_answerer(answerer), m_settings(settings)
    {
        // Each worker keeps its database connection and prepared statements.
        m_workers.setExpiryTimeout(-1);
    }

    void registerRoutes(HttpServer& server);

    // One event line of the stream.
    static QByteArray eventLine(const QJsonObject& event);

    // The conversation with its last user message cut to the bounds.
    static QList<RequestDecoding::ChatTurn> bounded(QList<RequestDecoding::ChatTurn> turns, const Settings& settings);

private:
    // The conversation to answer, or the refusal to send instead. Safe on any
    // thread: the limiter's database gives each thread its own connection.
    std::variant<HttpResponse, QList<RequestDecoding::ChatTurn>> admit(const HttpRequest& request,
                                                                       const AuthUser& user);
    // The whole request, from the token on, on a worker thread.
    void answerOffThread(const HttpRequest& request, const std::shared_ptr<HttpResponder>& responder);

    AuthService& m_auth;
    RateLimiter& m_limiter;
    ChatAnswerer& m_answerer;
    Settings m_settings;
    // Results from the worker come back through this object's thread; it
    // goes with the service, and results after that are dropped.
    std::unique_ptr<QObject> m_replies = std::make_unique<QObject>();
    // Declared last so it is destroyed first: waits for running answers.
    QThreadPool m_workers;
};
