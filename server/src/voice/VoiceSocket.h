#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QWebSocket;

// The server's end of one voice WebSocket, for endpoints that answer the
// frames themselves: bounds the size of incoming messages, closes a
// connection that stays silent too long, and deletes the socket (and
// itself, its child) once the connection is gone.
class VoiceSocket : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qint64 maxMessageBytes = 64 * 1024;
        int idleTimeoutMs = 60000;
    };

    VoiceSocket(QWebSocket* socket, Limits limits);

    std::function<void(const QByteArray& frame)> onBinary;
    std::function<void()> onText;

    void send(const QByteArray& frame);
    // Closes with `code`; what was sent before still arrives.
    void close(int code);

private:
    QWebSocket* m_socket;
    QTimer m_idle;
    bool m_closing = false;
};
