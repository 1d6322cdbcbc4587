#pragma once

#include "platform/Queue.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// One client WebSocket connection. Every callback runs on the serial queue the
// socket was made for, in the order the events happened. After `close()` the
// socket reports nothing more.
class WebSocket {
public:
    virtual ~WebSocket() = default;

    std::function<void()> onOpen;
    std::function<void(const QByteArray&)> onBinaryMessage;
    std::function<void(const QString&)> onTextMessage;
    // The peer closed the connection (close frame received).
    std::function<void(int closeCode, const QString& reason)> onClose;
    // The connection failed or broke without a close frame; the text is the
    // transport's description of the error.
    std::function<void(const QString& error)> onError;

    // Connects; the opening request carries `headers`. A connection that is
    // not open after `timeoutSeconds` fails through `onError`.
    virtual void open(const QUrl& url, const HttpHeaders& headers, double timeoutSeconds) = 0;
    // `done` (optional) receives the send error, or nothing when the message
    // was handed to the connection.
    virtual void sendBinary(const QByteArray& data, std::function<void(std::optional<QString>)> done = {}) = 0;
    virtual void sendText(const QString& text, std::function<void(std::optional<QString>)> done = {}) = 0;
    // Closes with the given code (1001, going away, by default), no reason.
    virtual void close(int code = 1001) = 0;
};

class WebSocketFactory {
public:
    virtual ~WebSocketFactory() = default;
    // A socket whose callbacks, and whose transport, live on `queue`.
    virtual std::shared_ptr<WebSocket> makeWebSocket(std::shared_ptr<SerialQueue> queue) = 0;
};
