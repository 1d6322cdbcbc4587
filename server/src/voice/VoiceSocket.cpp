#include "voice/VoiceSocket.h"

#include <QWebSocket>

VoiceSocket::VoiceSocket(QWebSocket* socket, Limits limits) : QObject(socket), m_socket(socket), m_limits(limits)
{
    socket->setMaxAllowedIncomingMessageSize(quint64(limits.maxMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(limits.maxMessageBytes));
    m_idle.setSingleShot(true);
    m_idle.setInterval(limits.idleTimeoutMs);
    connect(&m_idle, &QTimer::timeout, this, [this] { close(int(QWebSocketProtocol::CloseCodeGoingAway)); });
    m_idle.start();
    if (limits.lifetimeMs > 0) {
        m_lifetime.setSingleShot(true);
        connect(&m_lifetime, &QTimer::timeout, this, [this] { close(int(QWebSocketProtocol::CloseCodeGoingAway)); });
        m_lifetime.start(limits.lifetimeMs);
    }
    // Full for too long, or closing without the client taking the close: cut it off.
    m_stall.setSingleShot(true);
    m_stall.setInterval(limits.stallTimeoutMs);
    connect(&m_stall, &QTimer::timeout, this, [this] {
        ended();
        m_socket->abort();
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& frame) {
        if (m_closing) return;
        if (m_limits.everyMessageCounts) m_idle.start();
        if (onBinary) onBinary(frame);
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString&) {
        if (m_closing) return;
        if (m_limits.everyMessageCounts) m_idle.start();
        if (onText) onText();
    });
    connect(socket, &QWebSocket::bytesWritten, this, [this] {
        if (!m_full || m_socket->bytesToWrite() > m_limits.maxUnsentBytes / 2) return;
        m_full = false;
        if (!m_closing) m_stall.stop();
        if (onDrained && !m_closing) onDrained();
    });
    connect(socket, &QWebSocket::disconnected, this, [this] {
        ended();
        m_socket->deleteLater();
    });
}

qint64 VoiceSocket::unsentBytes() const
{
    return m_socket->bytesToWrite();
}

bool VoiceSocket::isFull() const
{
    return m_full;
}

void VoiceSocket::touch()
{
    if (!m_closing) m_idle.start();
}

void VoiceSocket::send(const QByteArray& frame)
{
    if (m_closing) return;
    m_socket->sendBinaryMessage(frame);
    if (!m_full && m_socket->bytesToWrite() > m_limits.maxUnsentBytes) {
        m_full = true;
        m_stall.start();
    }
}

void VoiceSocket::close(int code)
{
    if (m_closing) return;
    m_closing = true;
    m_idle.stop();
    m_lifetime.stop();
    ended();
    m_socket->close(QWebSocketProtocol::CloseCode(code));
    m_stall.start();
}

void VoiceSocket::ended()
{
    m_closing = true;
    if (m_ended) return;
    m_ended = true;
    if (onClosed) {
        auto callback = std::move(onClosed);
        callback();
    }
}
