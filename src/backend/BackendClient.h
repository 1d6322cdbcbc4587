#pragma once

#include "backend/BackendError.h"
#include "backend/BackendSession.h"
#include "backend/ChatMessage.h"
#include "platform/HttpTransport.h"
#include "platform/Result.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <memory>

// The assistant's HTTP client for its own backend: login codes, logout, the
// streamed answer and speech synthesis. Every result arrives on the main
// queue. Owned by the assistant controller for the life of the program.
class BackendClient : public std::enable_shared_from_this<BackendClient> {
public:
    template <typename T> using Completion = std::function<void(Result<T, BackendError>)>;

    // `baseURL` is asked again for every request (a changed bundle setting
    // applies to the next one).
    BackendClient(std::shared_ptr<HttpTransport> transport, std::shared_ptr<MainQueue> mainQueue,
                  std::function<QUrl()> baseURL);
    // On the bundle's base URL.
    BackendClient(std::shared_ptr<HttpTransport> transport, std::shared_ptr<MainQueue> mainQueue);
    ~BackendClient();

    // Success: the status text for the login window.
    void requestCode(const QString& email, Completion<QString> completion);
    void verifyCode(const QString& email, const QString& code, Completion<BackendSession> completion);
    // `completion` (optional) runs when the request ends, whatever the outcome.
    void logout(const QString& token, std::function<void()> completion = {});
    // Streams an answer. `onDelta` gets each piece in order; the next line is
    // read only after it returned. `onFinish` runs once with the full answer
    // or the error, unless the chat is cancelled (also by the next chat).
    void chatStream(const QString& token, const QList<ChatMessage>& messages,
                    std::function<void(const QString&)> onDelta, Completion<QString> onFinish);
    // Success: the audio bytes of the reply.
    void synthesize(const QString& token, const QString& text, const QString& voice, Completion<QByteArray> completion);
    void cancelChatStream();
    // The completion of a cancelled synthesis still runs, with `network`.
    void cancelSynthesis();

    // GET "/health/ready" and GET "/v1/me": used by the self-test.
    void healthReady(Completion<QByteArray> completion);
    void me(const std::optional<QString>& token, Completion<QByteArray> completion);

    // The request every call starts from: base URL plus `path`, 20 s
    // time-out, JSON content type, the bearer token when given, and the
    // body {} for anything but GET.
    HttpRequest makeRequest(const QString& path, const std::optional<QString>& token, const QByteArray& method) const;
    // A one-shot request; success is any 2xx with the body.
    std::shared_ptr<HttpTask> send(const HttpRequest& request, Completion<QByteArray> completion);

    // The error for a reply whose status is not a success.
    static BackendError serverError(int statusCode, const QByteArray& data, const HttpHeaders& headers);
    // The fallback text of a status.
    static QString message(int statusCode);
    // "Retry-After" as a whole decimal number of seconds; other forms (an
    // HTTP date) give nothing.
    static std::optional<qint64> parseRetryAfter(const QByteArray& value);

private:
    // The error for a request that must not be sent as it stands, if any.
    static std::optional<BackendError> refusal(const HttpRequest& request);
    struct ChatTask;
    void readNextLine(const std::shared_ptr<ChatTask>& task);
    void handleLine(const std::shared_ptr<ChatTask>& task, const QByteArray& line);
    static void finishChat(const std::shared_ptr<ChatTask>& task, Result<QString, BackendError> result);

    std::shared_ptr<HttpTransport> m_transport;
    std::shared_ptr<MainQueue> m_mainQueue;
    std::function<QUrl()> m_baseURL;
    std::shared_ptr<ChatTask> m_streamTask;
    std::shared_ptr<HttpTask> m_ttsTask;
};
