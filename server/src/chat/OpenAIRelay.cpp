#include "chat/OpenAIRelay.h"

#include "service/ServerLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>

namespace {

constexpr qsizetype kMaxLine = 1024 * 1024;
constexpr qsizetype kMaxAnswer = 200000;

const QString kUnavailable = QStringLiteral("回答服务暂时不可用，请稍后再试。");
const QString kIncomplete = QStringLiteral("回答没有生成完整，请再试一次。");

class RelayJob : public ChatJob {
public:
    RelayJob(QNetworkReply* reply, std::shared_ptr<ChatSink> sink) : m_reply(reply), m_sink(std::move(sink))
    {
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { onReadyRead(); });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this] { onFinished(); });
    }

    ~RelayJob() override { cancel(); }

    void cancel() override
    {
        if (!m_reply) return;
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        m_ended = true;
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
        const auto keep = std::move(self); // may end this job when the caller holds no other reference
    }

    std::shared_ptr<RelayJob> self; // keeps the job alive until the reply ends

private:
    int status() const { return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

    void onReadyRead()
    {
        const auto keep = self;
        if (m_ended || !m_reply) return;
        if (status() != 200) {
            // The error body is read at the end; keep it bounded.
            m_errorBody += m_reply->read(qMax<qint64>(0, 4096 - m_errorBody.size()));
            m_reply->readAll();
            return;
        }
        m_buffer += m_reply->readAll();
        qsizetype nl;
        while (!m_ended && (nl = m_buffer.indexOf('\n')) >= 0) {
            QByteArray line = m_buffer.left(nl);
            m_buffer.remove(0, nl + 1);
            if (line.endsWith('\r')) line.chop(1);
            handleLine(line);
        }
        if (m_buffer.size() > kMaxLine) end(false, kIncomplete);
    }

    void handleLine(const QByteArray& line)
    {
        if (!line.startsWith("data:")) {
            if (!line.trimmed().isEmpty()) m_plainBody += line.left(kMaxLine - m_plainBody.size()) + '\n';
            return;
        }
        m_sawEvents = true;
        const QByteArray payload = line.mid(5).trimmed();
        if (payload == "[DONE]") return end(true, {});
        const QJsonObject event = QJsonDocument::fromJson(payload).object();
        if (event.contains(QStringLiteral("error"))) {
            ServerLog::log(QStringLiteral("问答转发：上游在流中报错"));
            return end(false, kIncomplete);
        }
        const QJsonObject choice = event.value(QStringLiteral("choices")).toArray().first().toObject();
        const QString piece =
            choice.value(QStringLiteral("delta")).toObject().value(QStringLiteral("content")).toString();
        if (piece.isEmpty()) return;
        if (m_answer.size() + piece.size() > kMaxAnswer) return end(false, kIncomplete);
        m_answer += piece;
        m_sink->delta(piece);
    }

    void onFinished()
    {
        const auto keep = self;
        if (m_ended || !m_reply) return;
        const int code = status();
        if (m_reply->error() != QNetworkReply::NoError && code == 0) {
            ServerLog::log(QStringLiteral("问答转发：连接上游失败：%1").arg(m_reply->errorString()));
            return end(false, m_answer.isEmpty() ? kUnavailable : kIncomplete);
        }
        if (code != 200) {
            ServerLog::log(QStringLiteral("问答转发：上游返回状态 %1").arg(code));
            return end(false, kUnavailable);
        }
        onReadyRead();
        if (m_ended) return;
        if (!m_buffer.isEmpty()) handleLine(m_buffer);
        if (m_ended) return;
        if (!m_sawEvents) {
            // A service that ignored "stream": one complete JSON reply.
            const QJsonObject whole = QJsonDocument::fromJson(m_plainBody).object();
            const QString content = whole.value(QStringLiteral("choices"))
                                        .toArray()
                                        .first()
                                        .toObject()
                                        .value(QStringLiteral("message"))
                                        .toObject()
                                        .value(QStringLiteral("content"))
                                        .toString();
            if (!content.isEmpty()) {
                m_answer = content;
                m_sink->delta(content);
            }
        }
        if (m_reply->error() != QNetworkReply::NoError) return end(false, kIncomplete);
        end(true, {});
    }

    void end(bool ok, const QString& message)
    {
        if (m_ended) return;
        m_ended = true;
        if (ok && !m_answer.isEmpty()) {
            m_sink->done(m_answer);
        } else {
            m_sink->fail(502, ok ? QStringLiteral("没有收到回答，请再试一次。") : message);
        }
        if (m_reply) {
            QNetworkReply* reply = m_reply;
            m_reply = nullptr;
            reply->disconnect();
            reply->abort();
            reply->deleteLater();
        }
        self.reset(); // may delete this; nothing follows
    }

    QPointer<QNetworkReply> m_reply;
    std::shared_ptr<ChatSink> m_sink;
    QByteArray m_buffer;
    QByteArray m_plainBody;
    QByteArray m_errorBody;
    QString m_answer;
    bool m_sawEvents = false;
    bool m_ended = false;
};

} // namespace

OpenAIRelay::OpenAIRelay(Settings settings) : m_settings(std::move(settings)) {}

QUrl OpenAIRelay::completionsUrl(const QUrl& base)
{
    QUrl url = base;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("chat/completions"));
    return url;
}

std::shared_ptr<ChatJob> OpenAIRelay::answer(const QList<RequestDecoding::ChatTurn>& turns,
                                             std::shared_ptr<ChatSink> sink)
{
    QJsonArray messages;
    for (const auto& t : turns) {
        messages.append(QJsonObject{{QStringLiteral("role"), t.role}, {QStringLiteral("content"), t.content}});
    }
    QJsonObject body{{QStringLiteral("messages"), messages}, {QStringLiteral("stream"), true}};
    if (!m_settings.model.isEmpty()) body.insert(QStringLiteral("model"), m_settings.model);

    QNetworkRequest request(completionsUrl(m_settings.baseUrl));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    request.setRawHeader("Accept", "text/event-stream");
    if (!m_settings.apiKey.isEmpty()) request.setRawHeader("Authorization", "Bearer " + m_settings.apiKey.toUtf8());
    request.setTransferTimeout(m_settings.firstByteTimeoutMs);
    QNetworkReply* reply = m_network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    auto job = std::make_shared<RelayJob>(reply, std::move(sink));
    job->self = job;
    return job;
}
