#include "backend/BackendClient.h"

#include "core/AppLog.h"

#include "backend/BackendConfig.h"
#include "backend/BackendErrorEnvelope.h"
#include "backend/BackendJson.h"
#include "backend/ChatStreamEvent.h"
#include "backend/RequestCodeResponse.h"
#include "backend/VerifyCodeResponse.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace {

constexpr double kDefaultTimeout = 20;
constexpr double kLongTimeout = 60; // the streamed answer and synthesis

} // namespace

// One chat. Only the main queue touches it; the transport's callbacks hold
// it weakly, so a chat dropped by its client stops where it is.
struct BackendClient::ChatTask {
    std::function<void(const QString&)> onDelta;
    Completion<QString> onFinish;
    std::shared_ptr<HttpStream> stream;
    QString answer;
    bool cancelled = false;
    bool finished = false;
};

BackendClient::BackendClient(std::shared_ptr<HttpTransport> transport, std::shared_ptr<MainQueue> mainQueue,
                             std::function<QUrl()> baseURL)
    : m_transport(std::move(transport)), m_mainQueue(std::move(mainQueue)), m_baseURL(std::move(baseURL))
{
}

BackendClient::BackendClient(std::shared_ptr<HttpTransport> transport, std::shared_ptr<MainQueue> mainQueue)
    : BackendClient(std::move(transport), std::move(mainQueue), [] { return BackendConfig::baseURL(); })
{
}

BackendClient::~BackendClient()
{
    cancelChatStream();
}

HttpRequest BackendClient::makeRequest(const QString& path, const std::optional<QString>& token,
                                       const QByteArray& method) const
{
    HttpRequest request;
    request.url = BackendConfig::endpoint(m_baseURL(), path);
    request.timeoutSeconds = kDefaultTimeout;
    request.method = method;
    request.setHeader("Content-Type", "application/json");
    if (token) request.setHeader("Authorization", "Bearer " + token->toUtf8());
    if (method != "GET") request.body = QByteArrayLiteral("{}");
    return request;
}

std::optional<BackendError> BackendClient::refusal(const HttpRequest& request)
{
    // Sign-in data and the session token never cross the network unencrypted.
    static const QStringList signInPaths{QStringLiteral("/v1/auth/email/request-code"),
                                         QStringLiteral("/v1/auth/email/verify-code")};
    const bool carriesSecrets = request.header("Authorization").has_value() ||
                                std::any_of(signInPaths.begin(), signInPaths.end(),
                                            [&](const QString& path) { return request.url.path().endsWith(path); });
    if (!carriesSecrets || BackendConfig::protectsSecrets(request.url)) return std::nullopt;
    const QString text = BackendConfig::insecureAddressText(request.url);
    AppLog::log(text);
    return BackendError::insecureAddress(text);
}

std::shared_ptr<HttpTask> BackendClient::send(const HttpRequest& request, Completion<QByteArray> completion)
{
    if (auto refused = refusal(request)) {
        m_mainQueue->post([completion = std::move(completion), error = *refused] {
            completion(Result<QByteArray, BackendError>::failure(error));
        });
        return nullptr;
    }
    return m_transport->send(request, m_mainQueue, [completion = std::move(completion)](HttpResult result) {
        if (!result.ok()) {
            completion(Result<QByteArray, BackendError>::failure(BackendError::network(result.error().description)));
            return;
        }
        const HttpResponse& response = result.value();
        if (response.statusCode == 0) {
            completion(Result<QByteArray, BackendError>::failure(BackendError::invalidResponse()));
        } else if (response.statusCode >= 200 && response.statusCode <= 299) {
            completion(Result<QByteArray, BackendError>::success(response.body));
        } else {
            completion(Result<QByteArray, BackendError>::failure(
                serverError(response.statusCode, response.body, response.headers)));
        }
    });
}

void BackendClient::requestCode(const QString& email, Completion<QString> completion)
{
    HttpRequest request = makeRequest(QStringLiteral("/v1/auth/email/request-code"), std::nullopt, "POST");
    request.body = BackendJson::compact({{QStringLiteral("email"), email}});
    send(request, [completion = std::move(completion)](Result<QByteArray, BackendError> result) {
        if (!result.ok()) return completion(Result<QString, BackendError>::failure(result.error()));
        const auto reply = RequestCodeResponse::decode(result.value());
        if (!reply) return completion(Result<QString, BackendError>::failure(BackendError::invalidResponse()));
        // A development backend echoes the code so that sign-in works without mail.
        completion(Result<QString, BackendError>::success(
            reply->devCode ? QStringLiteral("验证码已发送（开发环境：") + *reply->devCode + QStringLiteral("）")
                           : QStringLiteral("验证码已发送，请查收邮箱。")));
    });
}

void BackendClient::verifyCode(const QString& email, const QString& code, Completion<BackendSession> completion)
{
    HttpRequest request = makeRequest(QStringLiteral("/v1/auth/email/verify-code"), std::nullopt, "POST");
    request.body = BackendJson::compact({{QStringLiteral("email"), email}, {QStringLiteral("code"), code}});
    send(request, [completion = std::move(completion)](Result<QByteArray, BackendError> result) {
        if (!result.ok()) return completion(Result<BackendSession, BackendError>::failure(result.error()));
        const auto reply = VerifyCodeResponse::decode(result.value());
        if (!reply) return completion(Result<BackendSession, BackendError>::failure(BackendError::invalidResponse()));
        // The e-mail as the backend spells it, not as typed.
        completion(
            Result<BackendSession, BackendError>::success(BackendSession{reply->accessToken, reply->user.email}));
    });
}

void BackendClient::logout(const QString& token, std::function<void()> completion)
{
    send(makeRequest(QStringLiteral("/v1/auth/logout"), token, "POST"),
         [completion = std::move(completion)](const Result<QByteArray, BackendError>&) {
             if (completion) completion();
         });
}

void BackendClient::synthesize(const QString& token, const QString& text, const QString& voice,
                               Completion<QByteArray> completion)
{
    HttpRequest request = makeRequest(QStringLiteral("/v1/tts"), token, "POST");
    request.timeoutSeconds = kLongTimeout;
    request.body = BackendJson::compact({{QStringLiteral("text"), text}, {QStringLiteral("voice"), voice}});
    // A synthesis already running is replaced, not cancelled.
    m_ttsTask = send(request, std::move(completion));
}

void BackendClient::cancelSynthesis()
{
    if (m_ttsTask) m_ttsTask->cancel();
    m_ttsTask.reset();
}

void BackendClient::healthReady(Completion<QByteArray> completion)
{
    send(makeRequest(QStringLiteral("/health/ready"), std::nullopt, "GET"), std::move(completion));
}

void BackendClient::me(const std::optional<QString>& token, Completion<QByteArray> completion)
{
    send(makeRequest(QStringLiteral("/v1/me"), token, "GET"), std::move(completion));
}

void BackendClient::chatStream(const QString& token, const QList<ChatMessage>& messages,
                               std::function<void(const QString&)> onDelta, Completion<QString> onFinish)
{
    HttpRequest request = makeRequest(QStringLiteral("/v1/chat/stream"), token, "POST");
    request.timeoutSeconds = kLongTimeout;
    QJsonArray list;
    for (const ChatMessage& message : messages) {
        list.append(QJsonObject{{QStringLiteral("role"), message.role}, {QStringLiteral("content"), message.content}});
    }
    request.body = BackendJson::compact({{QStringLiteral("messages"), list}});

    // At most one chat per client.
    cancelChatStream();
    if (auto refused = refusal(request)) {
        m_mainQueue->post([onFinish = std::move(onFinish), error = *refused] {
            onFinish(Result<QString, BackendError>::failure(error));
        });
        return;
    }
    auto task = std::make_shared<ChatTask>();
    task->onDelta = std::move(onDelta);
    task->onFinish = std::move(onFinish);
    m_streamTask = task;

    std::weak_ptr<ChatTask> weak = task;
    std::weak_ptr<BackendClient> weakSelf = weak_from_this();
    task->stream = m_transport->openStream(request, m_mainQueue, [weak, weakSelf](HttpResult head) {
        auto task = weak.lock();
        if (!task || task->cancelled || task->finished) return;
        if (!head.ok())
            return finishChat(task,
                              Result<QString, BackendError>::failure(BackendError::network(head.error().description)));
        const HttpResponse response = head.value();
        if (response.statusCode == 0) {
            return finishChat(task, Result<QString, BackendError>::failure(BackendError::invalidResponse()));
        }
        if (response.statusCode != 200) {
            // Only exactly 200 carries an answer; anything else is an error reply.
            task->stream->readAll([weak, response](Result<QByteArray, HttpTransportError> body) {
                auto task = weak.lock();
                if (!task || task->cancelled || task->finished) return;
                finishChat(task, Result<QString, BackendError>::failure(
                                     body.ok() ? serverError(response.statusCode, body.value(), response.headers)
                                               : BackendError::network(body.error().description)));
            });
            return;
        }
        if (auto self = weakSelf.lock()) self->readNextLine(task);
    });
}

void BackendClient::readNextLine(const std::shared_ptr<ChatTask>& task)
{
    std::weak_ptr<ChatTask> weak = task;
    std::weak_ptr<BackendClient> weakSelf = weak_from_this();
    task->stream->readLine([weak, weakSelf](HttpStream::LineResult result) {
        auto task = weak.lock();
        if (!task || task->cancelled || task->finished) return;
        if (!result.ok()) {
            return finishChat(
                task, Result<QString, BackendError>::failure(BackendError::network(result.error().description)));
        }
        if (!result.value()) {
            // The stream ended without a closing event: what arrived is the answer.
            return finishChat(task, Result<QString, BackendError>::success(task->answer));
        }
        if (auto self = weakSelf.lock()) self->handleLine(task, *result.value());
    });
}

void BackendClient::handleLine(const std::shared_ptr<ChatTask>& task, const QByteArray& line)
{
    const auto event = ChatStreamEvent::fromLine(line);
    if (!event) return readNextLine(task);
    if (event->delta) {
        task->answer += *event->delta;
        if (task->onDelta) task->onDelta(*event->delta);
        // The delta's receiver may have cancelled this chat or started another.
        if (task->cancelled) return;
    }
    if (event->error) {
        return finishChat(task, Result<QString, BackendError>::failure(BackendError::server(0, *event->error)));
    }
    if (event->done.value_or(false)) {
        if (event->answer) task->answer = *event->answer;
        return finishChat(task, Result<QString, BackendError>::success(task->answer));
    }
    readNextLine(task);
}

void BackendClient::finishChat(const std::shared_ptr<ChatTask>& task, Result<QString, BackendError> result)
{
    if (task->finished || task->cancelled) return;
    task->finished = true;
    // Nothing after the closing event is read.
    if (task->stream) task->stream->cancel();
    if (result.ok() && result.value().isEmpty()) {
        result = Result<QString, BackendError>::failure(
            BackendError::server(0, QStringLiteral("没有收到回答，请再试一次。")));
    }
    if (task->onFinish) task->onFinish(result);
}

void BackendClient::cancelChatStream()
{
    if (!m_streamTask) return;
    m_streamTask->cancelled = true;
    if (m_streamTask->stream) m_streamTask->stream->cancel();
    m_streamTask.reset();
}

BackendError BackendClient::serverError(int statusCode, const QByteArray& data, const HttpHeaders& headers)
{
    const auto envelope = BackendErrorEnvelope::decode(data);
    std::optional<qint64> retry;
    std::optional<QByteArray> header;
    for (const auto& [name, value] : headers) {
        if (name.compare("Retry-After", Qt::CaseInsensitive) == 0) {
            header = value;
            break;
        }
    }
    if (header) retry = parseRetryAfter(*header);
    // The header wins over the body.
    if (!retry && envelope) retry = envelope->retryAfterSeconds;
    const QString text = (envelope && envelope->error) ? *envelope->error : message(statusCode);
    return BackendError::server(statusCode, text, retry);
}

std::optional<qint64> BackendClient::parseRetryAfter(const QByteArray& value)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < value.size() && (value.at(i) == '+' || value.at(i) == '-')) {
        negative = value.at(i) == '-';
        ++i;
    }
    if (i == value.size()) return std::nullopt;
    // Accumulated as a negative number so that the most negative value fits.
    qint64 total = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; i < value.size(); ++i) {
        const char c = value.at(i);
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        if (total < (lowest + digit) / 10) return std::nullopt;
        total = total * 10 - digit;
    }
    if (negative) return total;
    if (total == lowest) return std::nullopt;
    return -total;
}

QString BackendClient::message(int statusCode)
{
    switch (statusCode) {
    case 401:
        return QStringLiteral("登录已过期，请重新登录。");
    case 429:
        return QStringLiteral("请求有点频繁，请稍后再试。");
    case 503:
        return QStringLiteral("服务还没配置好，请稍后再试。");
    default:
        return QStringLiteral("请求失败（") + QString::number(statusCode) + QStringLiteral("）。");
    }
}
