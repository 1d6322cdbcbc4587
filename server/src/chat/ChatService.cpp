#include "chat/ChatService.h"

#include "chat/ChatAnswerer.h"
#include "service/RequestDecoding.h"
#include "storage/RateLimiter.h"

#include <QJsonDocument>

namespace {

constexpr qint64 kMaxChatBody = 512 * 1024;

// Writes the answer as server-sent events. The 200 head goes out with the
// first piece, so a failure before that is still a proper error status.
class StreamSink : public ChatSink {
public:
    explicit StreamSink(std::shared_ptr<HttpResponder> responder) : m_responder(std::move(responder)) {}

    void delta(const QString& text) override
    {
        if (text.isEmpty()) return;
        begin();
        m_responder->write(ChatService::eventLine({{QStringLiteral("delta"), text}}));
    }

    void done(const QString& answer) override
    {
        begin();
        m_responder->write(
            ChatService::eventLine({{QStringLiteral("done"), true}, {QStringLiteral("answer"), answer}}));
        m_responder->finish();
    }

    void fail(int status, const QString& message) override
    {
        if (!m_started) return m_responder->send(HttpResponse::error(status, message));
        m_responder->write(ChatService::eventLine({{QStringLiteral("error"), message}}));
        m_responder->finish();
    }

private:
    void begin()
    {
        if (m_started) return;
        m_started = true;
        m_responder->beginStream(200, {{"Content-Type", "text/event-stream; charset=utf-8"},
                                       {"Cache-Control", "no-cache"},
                                       {"X-Accel-Buffering", "no"}});
    }

    std::shared_ptr<HttpResponder> m_responder;
    bool m_started = false;
};

} // namespace

QByteArray ChatService::eventLine(const QJsonObject& event)
{
    return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
}

void ChatService::registerRoutes(HttpServer& server)
{
    server.route("POST", QStringLiteral("/v1/chat/stream"), kMaxChatBody,
                 m_auth.authenticated([this](const HttpRequest& request,
                                             const std::shared_ptr<HttpResponder>& responder, const AuthUser& user) {
                     const auto turns = RequestDecoding::decodeChat(request.body);
                     if (!turns) return responder->send(HttpResponse::error(400, turns.error()));
                     if (const auto wait = m_limiter.hit(QStringLiteral("chat:") + user.id, 30, 60)) {
                         return responder->send(
                             HttpResponse::error(429, QStringLiteral("请求有点频繁，请稍后再试。"), *wait));
                     }
                     auto job = m_answerer.answer(turns.value(), std::make_shared<StreamSink>(responder));
                     if (responder->isConnected()) {
                         std::weak_ptr<ChatJob> weakJob = job;
                         responder->onDisconnected = [weakJob] {
                             if (auto j = weakJob.lock()) j->cancel();
                         };
                     }
                 }));
}
