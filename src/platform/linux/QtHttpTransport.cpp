#include "platform/linux/QtHttpTransport.h"

#include "platform/HttpLineSplitter.h"
#include "platform/linux/QtSerialQueue.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <cstdio>

// Everything below runs on the transport's worker thread unless it says
// otherwise.

struct QtHttpTransport::Shared {
    QPointer<QNetworkAccessManager> manager;

    QNetworkAccessManager* managerOn(QObject* context)
    {
        if (!manager) manager = new QNetworkAccessManager(context);
        return manager;
    }
};

namespace {

// Replies are not held in Qt's buffer beyond this while nobody reads them,
// so a slow reader holds back the sender instead of filling memory.
constexpr qint64 kStreamBuffer = 64 * 1024;

HttpTransportError transportErrorOf(QNetworkReply* reply, bool timedOut)
{
    switch (reply->error()) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return HttpTransportError::notConnected();
    case QNetworkReply::UnknownNetworkError:
        // Unreachable network or host (ENETUNREACH, EHOSTUNREACH).
        return {HttpTransportError::Kind::notConnected, reply->errorString()};
    case QNetworkReply::TimeoutError:
        return HttpTransportError::timedOut();
    case QNetworkReply::OperationCanceledError:
        return timedOut ? HttpTransportError::timedOut() : HttpTransportError::cancelled();
    default:
        return HttpTransportError::other(reply->errorString());
    }
}

// A failure of the connection itself, as opposed to an HTTP status that Qt
// also reports as an error (404, 500, ...).
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return (code >= 1 && code < 200) || error == QNetworkReply::ProtocolFailure;
}

std::optional<int> statusOf(QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return std::nullopt;
    return status.toInt();
}

HttpResponse headOf(QNetworkReply* reply)
{
    HttpResponse response;
    response.statusCode = statusOf(reply).value_or(0);
    for (const auto& pair : reply->rawHeaderPairs())
        response.headers.append({pair.first, pair.second});
    return response;
}

QNetworkReply* startReply(QNetworkAccessManager* manager, const HttpRequest& request)
{
    QNetworkRequest qrequest(request.url);
    for (const auto& [name, value] : request.headers)
        qrequest.setRawHeader(name, value);
    if (request.method == "GET" && !request.body) return manager->get(qrequest);
    return manager->sendCustomRequest(qrequest, request.method, request.body.value_or(QByteArray()));
}

// What every kind of exchange shares: the reply, its idle timer, and the
// queue that results go to.
struct Exchange {
    std::shared_ptr<Queue> resultQueue;
    QPointer<QNetworkReply> reply;
    QTimer* idle = nullptr; // child of the reply
    double timeoutSeconds = 20;
    bool timedOut = false;
    bool done = false;

    void begin(QNetworkReply* r, double timeout)
    {
        reply = r;
        timeoutSeconds = timeout;
        idle = new QTimer(r);
        idle->setSingleShot(true);
        QObject::connect(idle, &QTimer::timeout, r, [this] {
            timedOut = true;
            if (reply) reply->abort();
        });
        arm();
    }
    void arm()
    {
        if (idle && timeoutSeconds > 0) idle->start(int(timeoutSeconds * 1000));
    }
    void disarm()
    {
        if (idle) idle->stop();
    }
    void release()
    {
        disarm();
        if (reply) {
            reply->disconnect();
            reply->deleteLater();
        }
        reply = nullptr;
        idle = nullptr;
    }
    HttpResult outcome(QByteArray body)
    {
        if (isTransportFailure(reply->error()) || (reply->error() != QNetworkReply::NoError && !statusOf(reply))) {
            return HttpResult::failure(transportErrorOf(reply, timedOut));
        }
        HttpResponse response = headOf(reply);
        response.body = std::move(body);
        return HttpResult::success(std::move(response));
    }
};

// --- one-shot ---------------------------------------------------------------

struct OneShot : Exchange, std::enable_shared_from_this<OneShot> {
    std::function<void(HttpResult)> completion;

    void deliver(HttpResult result)
    {
        if (done) return;
        done = true;
        release();
        resultQueue->post([completion = std::move(completion), result = std::move(result)] { completion(result); });
    }
    void cancel() { deliver(HttpResult::failure(HttpTransportError::cancelled())); }
};

class OneShotTask : public HttpTask {
public:
    OneShotTask(std::shared_ptr<QtSerialQueue> queue, std::weak_ptr<OneShot> exchange)
        : m_queue(std::move(queue)), m_exchange(std::move(exchange))
    {
    }
    void cancel() override
    {
        m_queue->post([weak = m_exchange] {
            if (auto exchange = weak.lock()) exchange->cancel();
        });
    }

private:
    std::shared_ptr<QtSerialQueue> m_queue;
    std::weak_ptr<OneShot> m_exchange;
};

// --- stream -----------------------------------------------------------------

struct Streamed : Exchange, std::enable_shared_from_this<Streamed> {
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    std::function<void(HttpResult)> onResponse;
    bool headDelivered = false;
    bool ended = false;
    std::optional<HttpTransportError> endError;
    HttpLineSplitter splitter;
    std::function<void(HttpStream::LineResult)> pendingLine;
    std::function<void(Result<QByteArray, HttpTransportError>)> pendingAll;
    QByteArray all;

    template <typename F> void post(F work)
    {
        resultQueue->post([flag = cancelled, work = std::move(work)]() mutable {
            if (!flag->load()) work();
        });
    }

    void deliverHead()
    {
        if (headDelivered || !reply) return;
        headDelivered = true;
        HttpResult head = (ended && endError && !statusOf(reply)) ? HttpResult::failure(*endError)
                                                                  : HttpResult::success(headOf(reply));
        post([callback = std::move(onResponse), head] { callback(head); });
    }

    void onReadyRead()
    {
        deliverHead();
        pump();
    }

    void onFinished()
    {
        if (ended) return;
        ended = true;
        if (cancelled->load()) return;
        if (isTransportFailure(reply->error()) || (reply->error() != QNetworkReply::NoError && !statusOf(reply))) {
            endError = transportErrorOf(reply, timedOut);
        }
        deliverHead();
        pump();
    }

    void pump()
    {
        if (cancelled->load() || !headDelivered || !reply) return;
        if (pendingLine) {
            while (!splitter.hasLine() && reply->isOpen() && reply->bytesAvailable() > 0)
                splitter.feed(reply->read(16 * 1024));
            if (!splitter.hasLine() && ended && !endError) splitter.finish();
            if (splitter.hasLine()) {
                disarm();
                post([callback = std::exchange(pendingLine, {}), line = *splitter.takeLine()] {
                    callback(HttpStream::LineResult::success(line));
                });
            } else if (ended) {
                const auto result = endError ? HttpStream::LineResult::failure(*endError)
                                             : HttpStream::LineResult::success(std::nullopt);
                post([callback = std::exchange(pendingLine, {}), result] { callback(result); });
            } else {
                arm();
            }
        } else if (pendingAll) {
            if (reply->isOpen()) all += reply->readAll();
            if (ended) {
                const auto result = endError ? Result<QByteArray, HttpTransportError>::failure(*endError)
                                             : Result<QByteArray, HttpTransportError>::success(std::exchange(all, {}));
                post([callback = std::exchange(pendingAll, {}), result] { callback(result); });
            } else {
                arm();
            }
        } else if (!ended) {
            // Nobody is waiting: the reader is busy, which is not idleness.
            disarm();
        }
    }

    void cancel()
    {
        cancelled->store(true);
        if (reply) reply->abort();
        release();
    }
};

class StreamHandle : public HttpStream {
public:
    StreamHandle(std::shared_ptr<QtSerialQueue> queue, std::weak_ptr<Streamed> exchange,
                 std::shared_ptr<std::atomic<bool>> cancelled)
        : m_queue(std::move(queue)), m_exchange(std::move(exchange)), m_cancelled(std::move(cancelled))
    {
    }
    ~StreamHandle() override { cancel(); } // nobody can read it any more

    void readLine(std::function<void(LineResult)> done) override
    {
        m_queue->post([weak = m_exchange, done = std::move(done)]() mutable {
            auto exchange = weak.lock();
            if (!exchange || exchange->pendingLine || exchange->pendingAll) return;
            exchange->pendingLine = std::move(done);
            exchange->pump();
        });
    }
    void readAll(std::function<void(Result<QByteArray, HttpTransportError>)> done) override
    {
        m_queue->post([weak = m_exchange, done = std::move(done)]() mutable {
            auto exchange = weak.lock();
            if (!exchange || exchange->pendingLine || exchange->pendingAll) return;
            exchange->pendingAll = std::move(done);
            exchange->pump();
        });
    }
    void cancel() override
    {
        // Set here, on the caller's side, so that nothing already posted
        // reaches the caller after this returns.
        if (m_cancelled->exchange(true)) return;
        m_queue->post([weak = m_exchange] {
            if (auto exchange = weak.lock()) exchange->cancel();
        });
    }

private:
    std::shared_ptr<QtSerialQueue> m_queue;
    std::weak_ptr<Streamed> m_exchange;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
};

// --- download ---------------------------------------------------------------

struct Download : Exchange, std::enable_shared_from_this<Download> {
    QString target;
    QFile* part = nullptr; // child of the reply while it runs
    QByteArray errorBody;
    std::function<void(qint64, qint64)> onProgress;
    std::function<void(HttpResult)> completion;

    bool successStatus() const
    {
        const auto status = reply ? statusOf(reply) : std::nullopt;
        return status && *status >= 200 && *status < 300;
    }

    void onReadyRead()
    {
        arm();
        const QByteArray chunk = reply->readAll();
        if (!successStatus()) {
            errorBody += chunk;
            return;
        }
        if (!part) {
            part = new QFile(target + QStringLiteral(".part"), reply);
            if (!part->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                fail(HttpTransportError::other(part->errorString()));
                return;
            }
        }
        if (part->write(chunk) != chunk.size()) fail(HttpTransportError::other(part->errorString()));
    }

    void onFinished()
    {
        if (done) return;
        if (reply->bytesAvailable() > 0) onReadyRead();
        if (done) return;
        HttpResult result = outcome(successStatus() ? QByteArray() : errorBody);
        if (result.ok() && successStatus()) {
            if (!part) {
                // An empty body still replaces the file.
                part = new QFile(target + QStringLiteral(".part"), reply);
                part->open(QIODevice::WriteOnly | QIODevice::Truncate);
            }
            part->close();
            if (std::rename(QFile::encodeName(part->fileName()).constData(), QFile::encodeName(target).constData()) !=
                0) {
                result = HttpResult::failure(HttpTransportError::other(QStringLiteral("无法写入文件：") + target));
            }
        }
        finish(std::move(result));
    }

    void fail(HttpTransportError error) { finish(HttpResult::failure(std::move(error))); }

    void finish(HttpResult result)
    {
        if (done) return;
        done = true;
        if (part && !result.ok()) part->remove();
        if (part && part->isOpen()) part->close();
        release();
        resultQueue->post([completion = std::move(completion), result = std::move(result)] { completion(result); });
    }
};

class DownloadTask : public HttpTask {
public:
    DownloadTask(std::shared_ptr<QtSerialQueue> queue, std::weak_ptr<Download> exchange)
        : m_queue(std::move(queue)), m_exchange(std::move(exchange))
    {
    }
    void cancel() override
    {
        m_queue->post([weak = m_exchange] {
            if (auto exchange = weak.lock()) exchange->fail(HttpTransportError::cancelled());
        });
    }

private:
    std::shared_ptr<QtSerialQueue> m_queue;
    std::weak_ptr<Download> m_exchange;
};

} // namespace

std::shared_ptr<QtHttpTransport> QtHttpTransport::create()
{
    return std::make_shared<QtHttpTransport>(std::make_shared<QtSerialQueue>(QStringLiteral("voxbee.http")));
}

QtHttpTransport::QtHttpTransport(std::shared_ptr<QtSerialQueue> queue)
    : m_queue(std::move(queue)), m_shared(std::make_shared<Shared>())
{
}

QtHttpTransport::~QtHttpTransport()
{
    m_queue->post([shared = m_shared] {
        if (shared->manager) shared->manager->deleteLater();
    });
}

std::shared_ptr<HttpTask> QtHttpTransport::send(const HttpRequest& request, std::shared_ptr<Queue> queue,
                                                std::function<void(HttpResult)> completion)
{
    auto exchange = std::make_shared<OneShot>();
    exchange->resultQueue = std::move(queue);
    exchange->completion = std::move(completion);
    m_queue->post([shared = m_shared, context = m_queue->context(), exchange, request] {
        if (exchange->done) return; // cancelled before it started
        QNetworkReply* reply = startReply(shared->managerOn(context), request);
        exchange->begin(reply, request.timeoutSeconds);
        // The connections hold the exchange until the reply is released.
        auto rearm = [exchange] { exchange->arm(); };
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, rearm);
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, rearm);
        QObject::connect(reply, &QNetworkReply::finished, reply, [exchange] {
            if (exchange->done || !exchange->reply) return;
            QNetworkReply* reply = exchange->reply;
            exchange->deliver(exchange->outcome(reply->isOpen() ? reply->readAll() : QByteArray()));
        });
    });
    return std::make_shared<OneShotTask>(m_queue, exchange);
}

std::shared_ptr<HttpStream> QtHttpTransport::openStream(const HttpRequest& request, std::shared_ptr<Queue> queue,
                                                        std::function<void(HttpResult)> onResponse)
{
    auto exchange = std::make_shared<Streamed>();
    exchange->resultQueue = std::move(queue);
    exchange->onResponse = std::move(onResponse);
    m_queue->post([shared = m_shared, context = m_queue->context(), exchange, request] {
        if (exchange->cancelled->load()) return;
        QNetworkReply* reply = startReply(shared->managerOn(context), request);
        reply->setReadBufferSize(kStreamBuffer);
        exchange->begin(reply, request.timeoutSeconds);
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [exchange] {
            if (!exchange->headDelivered) exchange->arm();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [exchange] { exchange->onReadyRead(); });
        QObject::connect(reply, &QNetworkReply::finished, reply, [exchange] {
            exchange->onFinished();
            exchange->disarm();
        });
    });
    auto handle = std::make_shared<StreamHandle>(m_queue, exchange, exchange->cancelled);
    // The exchange lives as long as its reply's connections; once the reply
    // has ended and was read, dropping the handle releases it.
    return handle;
}

std::shared_ptr<HttpTask> QtHttpTransport::download(const HttpRequest& request, const QString& filePath,
                                                    std::shared_ptr<Queue> queue,
                                                    std::function<void(qint64, qint64)> onProgress,
                                                    std::function<void(HttpResult)> completion)
{
    auto exchange = std::make_shared<Download>();
    exchange->resultQueue = std::move(queue);
    exchange->target = filePath;
    exchange->onProgress = std::move(onProgress);
    exchange->completion = std::move(completion);
    m_queue->post([shared = m_shared, context = m_queue->context(), exchange, request] {
        if (exchange->done) return;
        QNetworkReply* reply = startReply(shared->managerOn(context), request);
        exchange->begin(reply, request.timeoutSeconds);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [exchange] { exchange->onReadyRead(); });
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [exchange](qint64 received, qint64 total) {
            exchange->arm();
            if (!exchange->onProgress || !exchange->successStatus()) return;
            exchange->resultQueue->post(
                [progress = exchange->onProgress, received, total] { progress(received, total); });
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [exchange] { exchange->onFinished(); });
    });
    return std::make_shared<DownloadTask>(m_queue, exchange);
}
