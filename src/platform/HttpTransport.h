#pragma once

#include "platform/Queue.h"
#include "platform/Result.h"
#include "platform/WebSocket.h" // HttpHeaders

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// One HTTP request. The time-out is an idle time-out, as in the platform's
// URL loading: it fires when no byte moved for that long while the request
// was waiting for the network, so a long answer that keeps streaming never
// times out.
struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    std::optional<QByteArray> body;
    double timeoutSeconds = 20;

    void setHeader(const QByteArray& name, const QByteArray& value);
    std::optional<QByteArray> header(const QByteArray& name) const; // case-insensitive
};

// Status line and headers of a reply, and its body when the call reads it
// whole. `statusCode` 0 means the reply was not an HTTP response.
struct HttpResponse {
    int statusCode = 0;
    HttpHeaders headers;
    QByteArray body;

    std::optional<QByteArray> header(const QByteArray& name) const; // case-insensitive
};

// Why a request did not complete. `description` is the transport's own text.
struct HttpTransportError {
    enum class Kind {
        notConnected, // no network: host not resolvable, network unreachable
        timedOut,
        cancelled,
        other, // refused, reset, TLS, protocol errors, ...
    };
    Kind kind = Kind::other;
    QString description;

    static HttpTransportError notConnected();
    static HttpTransportError timedOut();
    static HttpTransportError cancelled();
    static HttpTransportError other(QString description);
    bool operator==(const HttpTransportError&) const = default;
};

using HttpResult = Result<HttpResponse, HttpTransportError>;

// A running request. Cancelling a one-shot request or a download still calls
// its completion, with `cancelled`; a cancelled stream reports nothing more.
class HttpTask {
public:
    virtual ~HttpTask() = default;
    virtual void cancel() = 0;
};

// A reply body read on demand. Nothing is read from the network beyond a
// small buffer until the reader asks, so a slow reader slows the sender.
// Only one read may be outstanding at a time.
class HttpStream : public HttpTask {
public:
    // The next line of the body, without its end (LF, CR or CRLF); a final
    // line without an end is still a line. Nothing (nullopt) once the body
    // has ended.
    using LineResult = Result<std::optional<QByteArray>, HttpTransportError>;
    virtual void readLine(std::function<void(LineResult)> done) = 0;
    // The rest of the body.
    virtual void readAll(std::function<void(Result<QByteArray, HttpTransportError>)> done) = 0;
};

// HTTP client. Every callback runs on the queue given with the call.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;

    // A one-shot request: the whole reply, body included.
    virtual std::shared_ptr<HttpTask> send(const HttpRequest& request, std::shared_ptr<Queue> queue,
                                           std::function<void(HttpResult)> completion) = 0;

    // A request whose body is read line by line. `onResponse` receives the
    // status and headers (empty body), or the error that ended the request
    // before them; then the reader calls `readLine`/`readAll` on the stream.
    virtual std::shared_ptr<HttpStream> openStream(const HttpRequest& request, std::shared_ptr<Queue> queue,
                                                   std::function<void(HttpResult)> onResponse) = 0;

    // Downloads the body into `filePath` (replaced only when the download
    // succeeds with a 2xx status). `onProgress` gets the bytes received and
    // the expected total (-1 when unknown). The completion's response has
    // an empty body; for a status outside 2xx it carries the body instead
    // and the file is left untouched.
    virtual std::shared_ptr<HttpTask> download(const HttpRequest& request, const QString& filePath,
                                               std::shared_ptr<Queue> queue,
                                               std::function<void(qint64 received, qint64 total)> onProgress,
                                               std::function<void(HttpResult)> completion) = 0;
};
