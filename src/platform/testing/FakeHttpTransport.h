#pragma once

#include "platform/HttpLineSplitter.h"
#include "platform/HttpTransport.h"

#include <QFile>

#include <deque>
#include <vector>

// A scripted HTTP transport. Every call is recorded as an exchange; the test
// answers it with `respond`, `fail`, `respondHead`/`sendBody`/`endBody` and
// the like. Results reach the caller through the queue given with the call,
// so they run when the test advances its VirtualClock.
class FakeHttpTransport : public HttpTransport {
public:
    class Exchange : public HttpStream, public std::enable_shared_from_this<Exchange> {
    public:
        enum class Kind { oneShot, stream, download };

        Kind kind = Kind::oneShot;
        HttpRequest request;
        QString filePath; // downloads
        bool cancelled = false;
        bool completed = false;
        int linesRead = 0; // lines handed to the reader so far
        bool readPending() const { return bool(m_pendingLine) || bool(m_pendingAll); }

        // --- the server's side ---
        // One-shot and download: the whole reply.
        void respond(int status, const QByteArray& body = {}, const HttpHeaders& headers = {});
        void fail(HttpTransportError error);
        // Download progress.
        void progress(qint64 received, qint64 total);
        // Stream: status and headers, then body chunks, then the end (or an
        // error in the middle).
        void respondHead(int status, const HttpHeaders& headers = {});
        void sendBody(const QByteArray& chunk);
        void endBody();
        void failBody(HttpTransportError error);

        // --- the client's side ---
        void cancel() override;
        void readLine(std::function<void(LineResult)> done) override;
        void readAll(std::function<void(Result<QByteArray, HttpTransportError>)> done) override;

    private:
        friend class FakeHttpTransport;
        template <typename F> void post(F work);
        void pump();

        std::shared_ptr<Queue> m_queue;
        std::function<void(HttpResult)> m_completion; // one-shot and download result, stream head
        std::function<void(qint64, qint64)> m_onProgress;
        std::function<void(LineResult)> m_pendingLine;
        std::function<void(Result<QByteArray, HttpTransportError>)> m_pendingAll;
        HttpLineSplitter m_lines;
        QByteArray m_raw;
        bool m_ended = false;
        std::optional<HttpTransportError> m_bodyError;
    };

    std::shared_ptr<HttpTask> send(const HttpRequest& request, std::shared_ptr<Queue> queue,
                                   std::function<void(HttpResult)> completion) override;
    std::shared_ptr<HttpStream> openStream(const HttpRequest& request, std::shared_ptr<Queue> queue,
                                           std::function<void(HttpResult)> onResponse) override;
    std::shared_ptr<HttpTask> download(const HttpRequest& request, const QString& filePath,
                                       std::shared_ptr<Queue> queue, std::function<void(qint64, qint64)> onProgress,
                                       std::function<void(HttpResult)> completion) override;

    std::shared_ptr<Exchange> latest() const { return exchanges.empty() ? nullptr : exchanges.back(); }
    // The latest exchange whose URL path ends with `path`.
    std::shared_ptr<Exchange> latest(const QString& path) const;

    std::vector<std::shared_ptr<Exchange>> exchanges;

private:
    std::shared_ptr<Exchange> record(Exchange::Kind kind, const HttpRequest& request, std::shared_ptr<Queue> queue,
                                     std::function<void(HttpResult)> completion);
};
