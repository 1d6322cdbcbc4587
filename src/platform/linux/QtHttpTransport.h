#pragma once

#include "platform/HttpTransport.h"

class QNetworkAccessManager;
class QtSerialQueue;

// HttpTransport on QNetworkAccessManager. The manager and every reply live
// on the transport's own worker queue; results are posted to the queue
// given with each call.
class QtHttpTransport : public HttpTransport, public std::enable_shared_from_this<QtHttpTransport> {
public:
    // With a worker queue of its own ("voxbee.http").
    static std::shared_ptr<QtHttpTransport> create();
    explicit QtHttpTransport(std::shared_ptr<QtSerialQueue> queue);
    ~QtHttpTransport() override;

    std::shared_ptr<HttpTask> send(const HttpRequest& request, std::shared_ptr<Queue> queue,
                                   std::function<void(HttpResult)> completion) override;
    std::shared_ptr<HttpStream> openStream(const HttpRequest& request, std::shared_ptr<Queue> queue,
                                           std::function<void(HttpResult)> onResponse) override;
    std::shared_ptr<HttpTask> download(const HttpRequest& request, const QString& filePath,
                                       std::shared_ptr<Queue> queue, std::function<void(qint64, qint64)> onProgress,
                                       std::function<void(HttpResult)> completion) override;

private:
    struct Shared;
    std::shared_ptr<QtSerialQueue> m_queue;
    std::shared_ptr<Shared> m_shared;
};
