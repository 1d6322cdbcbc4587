#pragma once

#include "platform/WebSocket.h"

#include <vector>

// A scripted WebSocket. The test plays the server side with the `simulate…`
// methods; like the real socket, callbacks are delivered through the socket's
// queue, so they run when the test advances its VirtualClock.
class FakeWebSocket : public WebSocket, public std::enable_shared_from_this<FakeWebSocket> {
public:
    struct Sent {
        bool binary;
        QByteArray data;
    };

    explicit FakeWebSocket(std::shared_ptr<SerialQueue> queue) : m_queue(std::move(queue)) {}

    void open(const QUrl& url, const HttpHeaders& headers, double timeoutSeconds) override
    {
        openedUrl = url;
        openedHeaders = headers;
        openTimeout = timeoutSeconds;
        ++openCount;
    }
    void sendBinary(const QByteArray& data, std::function<void(std::optional<QString>)> done) override
    {
        send(true, data, std::move(done));
    }
    void sendText(const QString& text, std::function<void(std::optional<QString>)> done) override
    {
        send(false, text.toUtf8(), std::move(done));
    }
    void close(int code) override
    {
        closed = true;
        closeCode = code;
    }

    // Server side.
    void simulateOpen()
    {
        deliver([](FakeWebSocket& s) {
            if (s.onOpen) s.onOpen();
        });
    }
    void simulateBinary(const QByteArray& data)
    {
        deliver([data](FakeWebSocket& s) {
            if (s.onBinaryMessage) s.onBinaryMessage(data);
        });
    }
    void simulateText(const QString& text)
    {
        deliver([text](FakeWebSocket& s) {
            if (s.onTextMessage) s.onTextMessage(text);
        });
    }
    void simulateClose(int code, const QString& reason = {})
    {
        deliver([code, reason](FakeWebSocket& s) {
            if (s.onClose) s.onClose(code, reason);
        });
    }
    void simulateError(const QString& error)
    {
        deliver([error](FakeWebSocket& s) {
            if (s.onError) s.onError(error);
        });
    }
    // The next sends complete with this error.
    void failSends(const QString& error) { sendError = error; }

    std::vector<QByteArray> binaryMessages() const
    {
        std::vector<QByteArray> out;
        for (const Sent& s : sent) {
            if (s.binary) out.push_back(s.data);
        }
        return out;
    }

    QUrl openedUrl;
    HttpHeaders openedHeaders;
    double openTimeout = 0;
    int openCount = 0;
    std::vector<Sent> sent;
    bool closed = false;
    int closeCode = 0;
    std::optional<QString> sendError;

private:
    void send(bool binary, const QByteArray& data, std::function<void(std::optional<QString>)> done)
    {
        if (closed) return;
        sent.push_back({binary, data});
        if (done) {
            auto error = sendError;
            m_queue->post([done = std::move(done), error] { done(error); });
        }
    }
    template <typename F> void deliver(F f)
    {
        std::weak_ptr<FakeWebSocket> weak = weak_from_this();
        m_queue->post([weak, f] {
            auto self = weak.lock();
            if (self && !self->closed) f(*self);
        });
    }
    std::shared_ptr<SerialQueue> m_queue;
};

class FakeWebSocketFactory : public WebSocketFactory {
public:
    std::shared_ptr<WebSocket> makeWebSocket(std::shared_ptr<SerialQueue> queue) override
    {
        auto socket = std::make_shared<FakeWebSocket>(std::move(queue));
        sockets.push_back(socket);
        return socket;
    }
    std::shared_ptr<FakeWebSocket> latest() const { return sockets.empty() ? nullptr : sockets.back(); }

    std::vector<std::shared_ptr<FakeWebSocket>> sockets;
};
