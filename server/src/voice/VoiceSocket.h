#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QWebSocket;

// The server's end of one voice WebSocket, for endpoints that answer the
// frames themselves: bounds the size of incoming messages and of the bytes
// waiting to be sent, closes a connection that stays silent or open too
// long, aborts one whose client stops reading, and deletes the socket (and
// itself, its child) once the connection is gone.
class VoiceSocket : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qint64 maxMessageBytes = 64 * 1024;
        int idleTimeoutMs = 60000;
        int lifetimeMs = 0; // 0: no limit
        // Past this many unsent bytes the socket is full: the endpoint stops
        // feeding it, and if it stays full for `stallTimeoutMs` it is aborted.
        qint64 maxUnsentBytes = 1024 * 1024;
        int stallTimeoutMs = 30000;
        // Every message restarts the idle time; otherwise only touch() does.
        bool everyMessageCounts = true;
    };

    VoiceSocket(QWebSocket* socket, Limits limits);

    std::function<void(const QByteArray& frame)> onBinary;
    std::function<void()> onText;
    // Room again after the socket was full.
    std::function<void()> onDrained;
    // Once, when the connection is closing or gone: whatever it was doing can stop.
    std::function<void()> onClosed;

    void send(const QByteArray& frame);
    // Closes with `code`; what was sent before still arrives, unless the
    // client does not read it in time.
    void close(int code);
    // Something worth keeping the connection open for happened.
    void touch();

    bool isFull() const;
    qint64 unsentBytes() const;

private:
    void ended();

    QWebSocket* m_socket;
    Limits m_limits;
    QTimer m_idle;
    QTimer m_lifetime;
    QTimer m_stall;
    bool m_closing = false;
    bool m_ended = false;
    bool m_full = false;
};
