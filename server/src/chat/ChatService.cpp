#include "chat/ChatService.h"

#include "chat/ChatAnswerer.h"
#include "service/RequestDecoding.h"
#include "storage/RateLimiter.h"

#include <QJsonDocument>

#include <atomic>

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

// Keeps what a synchronous answerer says on the worker thread, to be told
// to the real sink on the server's thread afterwards.
class RecordingSink : public ChatSink {
public:
    void delta(const QString& text) override { deltas << text; }
    void done(const QString& answer) override { finished = answer; }
    void fail(int status, const QString& message) override { failure = {status, message}; }

    void replay(ChatSink& sink) const
    {
        for (const QString& d : deltas)
            sink.delta(d);
        if (failure) return sink.fail(failure->first, failure->second);
        if (finished) return sink.done(*finished);
        sink.fail(500, HttpResponse::defaultMessage(500));
    }

    QStringList deltas;
    std::optional<QString> finished;
    std::optional<QPair<int, QString>> failure;
};

// Where the last cut may go: at an empty line, else a line end, else anywhere.
qsizetype cutBefore(const QString& text, qsizetype limit)
{
    if (text.size() <= limit) return text.size();
    for (const QString& mark : {QStringLiteral("\n\n"), QStringLiteral("\n")}) {
        const qsizetype at = text.lastIndexOf(mark, limit - mark.size());
        if (at > limit / 2) return at;
    }
    return limit;
}

qsizetype nthIndex(const QString& text, const QString& mark, int n)
{
    qsizetype at = -1;
    for (int i = 0; i < n; ++i) {
        at = text.indexOf(mark, at + 1);
        if (at < 0) return -1;
    }
    return at;
}

} // namespace

QList<RequestDecoding::ChatTurn> ChatService::bounded(QList<RequestDecoding::ChatTurn> turns, const Settings& settings)
{
    for (auto it = turns.rbegin(); it != turns.rend(); ++it) {
        if (it->role != QLatin1String("user")) continue;
        QString& m = it->content;
        m.truncate(cutBefore(m, settings.maxMessageCharacters));
        // The entries come last, best first: the ones past the limit go.
        if (const qsizetype at = nthIndex(m, QStringLiteral("\n\n"), settings.maxEntries + 2); at >= 0) m.truncate(at);
        if (const qsizetype at = nthIndex(m, QStringLiteral("\n"), settings.maxLines); at >= 0) m.truncate(at);
        break;
    }
    return turns;
}

std::variant<HttpResponse, QList<RequestDecoding::ChatTurn>> ChatService::admit(const HttpRequest& request,
                                                                                const AuthUser& user)
{
    const auto turns = RequestDecoding::decodeChat(request.body);
    if (!turns) return HttpResponse::error(400, turns.error());
    if (const auto wait = m_limiter.hit(QStringLiteral("chat:") + user.id, 30, 60)) {
        return HttpResponse::error(429, QStringLiteral("请求有点频繁，请稍后再试。"), *wait);
    }
    return bounded(turns.value(), m_settings);
}

void ChatService::answerOffThread(const HttpRequest& request, const std::shared_ptr<HttpResponder>& responder)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    responder->onDisconnected = [cancelled] { cancelled->store(true); };
    auto sink = std::make_shared<StreamSink>(responder);
    QObject* replies = m_replies.get();
    // The responder and the sink stay on this thread: the worker gets the
    // request (token, limit, decoding and the answer all happen there, each
    // worker on its own database connection) and gives back what to send.
    m_workers.start([this, request, cancelled, replies, responder, sink]() mutable {
        std::optional<HttpResponse> refusal;
        auto said = std::make_shared<RecordingSink>();
        if (!cancelled->load()) {
            const auto token = request.bearerToken();
            const auto user = token ? m_auth.userForToken(*token) : std::nullopt;
            if (!user) {
                refusal = HttpResponse::error(401);
            } else if (auto admitted = admit(request, *user); std::holds_alternative<HttpResponse>(admitted)) {
                refusal = std::get<HttpResponse>(std::move(admitted));
            } else {
                m_answerer.answer(std::get<1>(admitted), said);
            }
        }
        QMetaObject::invokeMethod(replies, [said, refusal = std::move(refusal), cancelled,
                                            responder = std::move(responder), sink = std::move(sink)] {
            if (cancelled->load()) return;
            if (refusal) return responder->send(*refusal);
            responder->holdWrites();
            said->replay(*sink);
            responder->releaseWrites();
        });
    });
}

QByteArray ChatService::eventLine(const QJsonObject& event)
{
    return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
}

void ChatService::registerRoutes(HttpServer& server)
{
    const QString path = QStringLiteral("/v1/chat/stream");
    if (m_settings.answerOffThread) {
        return server.route("POST", path, kMaxChatBody,
                            [this](const HttpRequest& request, const std::shared_ptr<HttpResponder>& responder) {
                                answerOffThread(request, responder);
                            });
    }
    server.route("POST", path, kMaxChatBody,
                 m_auth.authenticated([this](const HttpRequest& request,
                                             const std::shared_ptr<HttpResponder>& responder, const AuthUser& user) {
                     auto admitted = admit(request, user);
                     if (std::holds_alternative<HttpResponse>(admitted)) {
                         return responder->send(std::get<HttpResponse>(admitted));
                     }
                     auto job = m_answerer.answer(std::get<1>(admitted), std::make_shared<StreamSink>(responder));
                     if (responder->isConnected()) {
                         std::weak_ptr<ChatJob> weakJob = job;
                         responder->onDisconnected = [weakJob] {
                             if (auto j = weakJob.lock()) j->cancel();
                         };
                     }
                 }));
}
