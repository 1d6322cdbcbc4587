#include "platform/linux/QtWebSocket.h"

#include "platform/linux/QtSerialQueue.h"

#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>

#include <atomic>

namespace {

class QtWebSocket : public WebSocket, public std::enable_shared_from_this<QtWebSocket> {
public:
    explicit QtWebSocket(std::shared_ptr<SerialQueue> queue) : m_queue(std::move(queue)) {}

    ~QtWebSocket() override
    {
        // The QWebSocket belongs to the queue's thread; let it go there.
        if (m_socket) {
            QWebSocket* socket = m_socket;
            m_socket = nullptr;
            socket->disconnect();
            socket->deleteLater();
        }
    }

    void open(const QUrl& url, const HttpHeaders& headers, double timeoutSeconds) override
    {
        std::weak_ptr<QtWebSocket> weak = weak_from_this();
        m_queue->post([weak, url, headers, timeoutSeconds] {
            if (auto self = weak.lock()) self->openOnQueue(url, headers, timeoutSeconds);
        });
    }

    void sendBinary(const QByteArray& data, std::function<void(std::optional<QString>)> done) override
    {
        std::weak_ptr<QtWebSocket> weak = weak_from_this();
        m_queue->post([weak, data, done = std::move(done)] {
            auto self = weak.lock();
            if (!self) return;
            self->finishSend(self->m_socket ? self->m_socket->sendBinaryMessage(data) : -1, data.size(), done);
        });
    }

    void sendText(const QString& text, std::function<void(std::optional<QString>)> done) override
    {
        std::weak_ptr<QtWebSocket> weak = weak_from_this();
        m_queue->post([weak, text, done = std::move(done)] {
            auto self = weak.lock();
            if (!self) return;
            self->finishSend(self->m_socket ? self->m_socket->sendTextMessage(text) : -1, text.toUtf8().size(), done);
        });
    }

    void close(int code) override
    {
        m_closed = true;
        std::weak_ptr<QtWebSocket> weak = weak_from_this();
        m_queue->post([weak, code] {
            auto self = weak.lock();
            if (!self || !self->m_socket) return;
            QWebSocket* socket = self->m_socket;
            self->m_socket = nullptr;
            socket->disconnect();
            socket->close(QWebSocketProtocol::CloseCode(code));
            socket->deleteLater();
        });
    }

private:
    void openOnQueue(const QUrl& url, const HttpHeaders& headers, double timeoutSeconds)
    {
        if (m_closed) return;
        if (m_socket) {
            m_socket->disconnect();
            m_socket->abort();
            m_socket->deleteLater();
        }
        m_socket = new QWebSocket();
        m_opened = false;
        m_reported = false;
        QWebSocket* socket = m_socket;
        std::weak_ptr<QtWebSocket> weak = weak_from_this();
        QObject::connect(socket, &QWebSocket::connected, socket, [weak] {
            auto self = weak.lock();
            if (!self || self->m_closed) return;
            self->m_opened = true;
            if (self->onOpen) self->onOpen();
        });
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [weak](const QByteArray& data) {
            auto self = weak.lock();
            if (self && !self->m_closed && self->onBinaryMessage) self->onBinaryMessage(data);
        });
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [weak](const QString& text) {
            auto self = weak.lock();
            if (self && !self->m_closed && self->onTextMessage) self->onTextMessage(text);
        });
        QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), socket, [weak, socket](QAbstractSocket::SocketError) {
            auto self = weak.lock();
            if (!self || self->m_closed || self->m_socket != socket) return;
            self->reportError(socket->errorString());
        });
        QObject::connect(socket, &QWebSocket::disconnected, socket, [weak, socket] {
            auto self = weak.lock();
            if (!self || self->m_closed || self->m_socket != socket || self->m_reported) return;
            const auto code = socket->closeCode();
            if (self->m_opened && code != QWebSocketProtocol::CloseCodeAbnormalDisconnection) {
                self->m_reported = true;
                if (self->onClose) self->onClose(int(code), socket->closeReason());
            } else {
                self->reportError(socket->errorString().isEmpty() ? QStringLiteral("连接已断开") : socket->errorString());
            }
        });

        QNetworkRequest request(url);
        for (const auto& [name, value] : headers) request.setRawHeader(name, value);
        request.setTransferTimeout(int(timeoutSeconds * 1000));
        socket->open(request);

        // The handshake time-out: QWebSocket itself waits as long as TCP does.
        QTimer::singleShot(int(timeoutSeconds * 1000), socket, [weak, socket] {
            auto self = weak.lock();
            if (!self || self->m_closed || self->m_socket != socket || self->m_opened) return;
            self->reportError(QStringLiteral("请求超时。"));
            socket->abort();
        });
    }

    void reportError(const QString& error)
    {
        if (m_reported) return;
        m_reported = true;
        if (onError) onError(error);
    }

    void finishSend(qint64 written, qint64 expected, const std::function<void(std::optional<QString>)>& done)
    {
        if (!done) return;
        if (written < 0 || (written == 0 && expected > 0)) {
            done(m_socket ? m_socket->errorString() : QStringLiteral("连接尚未建立"));
        } else {
            done(std::nullopt);
        }
    }

    std::shared_ptr<SerialQueue> m_queue;
    QWebSocket* m_socket = nullptr;
    std::atomic<bool> m_closed{false};
    bool m_opened = false;
    bool m_reported = false;
};

} // namespace

std::shared_ptr<WebSocket> QtWebSocketFactory::makeWebSocket(std::shared_ptr<SerialQueue> queue)
{
    // Only a real worker queue can own a QWebSocket.
    Q_ASSERT(std::dynamic_pointer_cast<QtSerialQueue>(queue));
    return std::make_shared<QtWebSocket>(std::move(queue));
}
