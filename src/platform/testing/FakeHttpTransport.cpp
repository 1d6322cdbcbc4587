#include "platform/testing/FakeHttpTransport.h"

template <typename F> void FakeHttpTransport::Exchange::post(F work)
{
    // Like the real stream, a cancelled exchange reports nothing more; a
    // cancelled one-shot still completes, through `cancel` itself.
    std::weak_ptr<Exchange> weak = weak_from_this();
    m_queue->post([weak, work = std::move(work)]() mutable {
        if (auto self = weak.lock()) work(*self);
    });
}

void FakeHttpTransport::Exchange::respond(int status, const QByteArray& body, const HttpHeaders& headers)
{
    if (completed || cancelled) return;
    completed = true;
    HttpResponse response{status, headers, body};
    if (kind == Kind::download && status >= 200 && status < 300) {
        QFile file(filePath);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(body);
        response.body.clear();
    }
    auto completion = std::move(m_completion);
    post([completion, response](Exchange&) { completion(HttpResult::success(response)); });
}

void FakeHttpTransport::Exchange::fail(HttpTransportError error)
{
    if (completed || cancelled) return;
    completed = true;
    auto completion = std::move(m_completion);
    post([completion, error](Exchange& self) {
        if (self.kind == Kind::stream && self.cancelled) return;
        completion(HttpResult::failure(error));
    });
}

void FakeHttpTransport::Exchange::progress(qint64 received, qint64 total)
{
    if (!m_onProgress || completed || cancelled) return;
    post([progress = m_onProgress, received, total](Exchange&) { progress(received, total); });
}

void FakeHttpTransport::Exchange::respondHead(int status, const HttpHeaders& headers)
{
    if (completed || cancelled) return;
    completed = true;
    auto completion = std::move(m_completion);
    post([completion, response = HttpResponse{status, headers, {}}](Exchange& self) {
        if (!self.cancelled) completion(HttpResult::success(response));
    });
}

void FakeHttpTransport::Exchange::sendBody(const QByteArray& chunk)
{
    if (m_ended || cancelled) return;
    m_raw += chunk;
    m_lines.feed(chunk);
    pump();
}

void FakeHttpTransport::Exchange::endBody()
{
    if (m_ended || cancelled) return;
    m_ended = true;
    m_lines.finish();
    pump();
}

void FakeHttpTransport::Exchange::failBody(HttpTransportError error)
{
    if (m_ended || cancelled) return;
    m_ended = true;
    m_bodyError = std::move(error);
    pump();
}

void FakeHttpTransport::Exchange::cancel()
{
    if (cancelled) return;
    cancelled = true;
    m_pendingLine = {};
    m_pendingAll = {};
    if ((kind == Kind::oneShot || kind == Kind::download) && !completed) {
        completed = true;
        auto completion = std::move(m_completion);
        post([completion](Exchange&) { completion(HttpResult::failure(HttpTransportError::cancelled())); });
    }
}

void FakeHttpTransport::Exchange::readLine(std::function<void(LineResult)> done)
{
    if (cancelled || readPending()) return;
    m_pendingLine = std::move(done);
    pump();
}

void FakeHttpTransport::Exchange::readAll(std::function<void(Result<QByteArray, HttpTransportError>)> done)
{
    if (cancelled || readPending()) return;
    m_pendingAll = std::move(done);
    pump();
}

void FakeHttpTransport::Exchange::pump()
{
    if (m_pendingLine) {
        std::optional<LineResult> result;
        if (m_lines.hasLine()) {
            result = LineResult::success(m_lines.takeLine());
            ++linesRead;
        } else if (m_ended) {
            result = m_bodyError ? LineResult::failure(*m_bodyError) : LineResult::success(std::nullopt);
        }
        if (!result) return;
        post([callback = std::exchange(m_pendingLine, {}), result = *result](Exchange& self) {
            if (!self.cancelled) callback(result);
        });
    } else if (m_pendingAll && m_ended) {
        const auto result = m_bodyError ? Result<QByteArray, HttpTransportError>::failure(*m_bodyError)
                                        : Result<QByteArray, HttpTransportError>::success(m_raw);
        post([callback = std::exchange(m_pendingAll, {}), result](Exchange& self) {
            if (!self.cancelled) callback(result);
        });
    }
}

std::shared_ptr<FakeHttpTransport::Exchange> FakeHttpTransport::record(Exchange::Kind kind, const HttpRequest& request,
                                                                       std::shared_ptr<Queue> queue,
                                                                       std::function<void(HttpResult)> completion)
{
    auto exchange = std::make_shared<Exchange>();
    exchange->kind = kind;
    exchange->request = request;
    exchange->m_queue = std::move(queue);
    exchange->m_completion = std::move(completion);
    exchanges.push_back(exchange);
    return exchange;
}

std::shared_ptr<HttpTask> FakeHttpTransport::send(const HttpRequest& request, std::shared_ptr<Queue> queue,
                                                  std::function<void(HttpResult)> completion)
{
    return record(Exchange::Kind::oneShot, request, std::move(queue), std::move(completion));
}

std::shared_ptr<HttpStream> FakeHttpTransport::openStream(const HttpRequest& request, std::shared_ptr<Queue> queue,
                                                          std::function<void(HttpResult)> onResponse)
{
    return record(Exchange::Kind::stream, request, std::move(queue), std::move(onResponse));
}

std::shared_ptr<HttpTask> FakeHttpTransport::download(const HttpRequest& request, const QString& filePath,
                                                      std::shared_ptr<Queue> queue,
                                                      std::function<void(qint64, qint64)> onProgress,
                                                      std::function<void(HttpResult)> completion)
{
    auto exchange = record(Exchange::Kind::download, request, std::move(queue), std::move(completion));
    exchange->filePath = filePath;
    exchange->m_onProgress = std::move(onProgress);
    return exchange;
}

std::shared_ptr<FakeHttpTransport::Exchange> FakeHttpTransport::latest(const QString& path) const
{
    for (auto it = exchanges.rbegin(); it != exchanges.rend(); ++it) {
        if ((*it)->request.url.path().endsWith(path)) return *it;
    }
    return nullptr;
}
