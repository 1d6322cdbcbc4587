#include "voice/VoiceSocket.h"

#include <QWebSocket>

VoiceSocket::VoiceSocket(QWebSocket* socket, Limits limits) : QObject(socket), m_socket(socket)
{
    socket->setMaxAllowedIncomingMessageSize(quint64(limits.maxMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(limits.maxMessageBytes));
    m_idle.setSingleShot(true);
    m_idle.setInterval(limits.idleTimeoutMs);
    connect(&m_idle, &QTimer::timeout, this, [this] { close(int(QWebSocketProtocol::CloseCodeGoingAway)); });
    m_idle.start();
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& frame) {
        if (m_closing) return;
        m_idle.start();
        if (onBinary) onBinary(frame);
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString&) {
        if (m_closing) return;
        m_idle.start();
        if (onText) onText();
    });
    connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
}

void VoiceSocket::send(const QByteArray& frame)
{
    if (!m_closing) m_socket->sendBinaryMessage(frame);
}

void VoiceSocket::close(int code)
{
    if (m_closing) return;
    m_closing = true;
    m_idle.stop();
    m_socket->close(QWebSocketProtocol::CloseCode(code));
}
