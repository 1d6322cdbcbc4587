#pragma once

// A client talking to a server in the same process over a connected socket
// pair: the server gets one end as a QTcpSocket, the fuzz input goes in at
// the other in pieces of random sizes, with the event loop turning in
// between, and whatever comes back is collected.
#include "fuzz/FuzzSupport.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QTcpSocket>

#include <algorithm>
#include <cstdint>
#include <functional>

#include <sys/socket.h>
#include <unistd.h>

namespace FuzzSupport {

class SocketPairClient {
public:
    SocketPairClient()
    {
        int fds[2];
        check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) == 0);
        m_serverFd = fds[0];
        m_fd = fds[1];
    }
    ~SocketPairClient()
    {
        close();
        if (m_serverFd >= 0) ::close(m_serverFd);
    }
    SocketPairClient(const SocketPairClient&) = delete;
    SocketPairClient& operator=(const SocketPairClient&) = delete;

    // The server's end; the socket owns the descriptor from then on.
    QTcpSocket* takeServerSocket()
    {
        auto* socket = new QTcpSocket;
        check(socket->setSocketDescriptor(m_serverFd));
        m_serverFd = -1;
        return socket;
    }

    // Turns the event loop `rounds` times, deleting what asked for it and
    // collecting what the server sent.
    void pump(int rounds)
    {
        for (int i = 0; i < rounds; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            drain();
        }
    }

    // Sends `stream` in pieces of 1 to 97 bytes drawn from `seed`, two turns
    // of the event loop after each, while `listening()` holds and the
    // server takes bytes.
    void sendInPieces(const QByteArray& stream, uint32_t seed, const std::function<bool()>& listening)
    {
        uint32_t random = seed;
        int stalled = 0;
        for (qsizetype at = 0; at < stream.size() && listening() && stalled < 4;) {
            random = random * 1664525u + 1013904223u;
            const qsizetype piece = std::min<qsizetype>(1 + qsizetype((random >> 16) % 97), stream.size() - at);
            const ssize_t n = ::send(m_fd, stream.constData() + at, size_t(piece), MSG_NOSIGNAL);
            // Nothing taken: the server closed, or does not read until it has answered.
            stalled = n > 0 ? 0 : stalled + 1;
            if (n > 0) at += n;
            pump(2);
        }
    }

    void shutdownWrite() { ::shutdown(m_fd, SHUT_WR); }
    void close()
    {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

    const QByteArray& received() const { return m_received; }

private:
    void drain()
    {
        if (m_fd < 0) return;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) return;
            m_received.append(buffer, n);
        }
    }

    int m_fd = -1;
    int m_serverFd = -1;
    QByteArray m_received;
};

} // namespace FuzzSupport
