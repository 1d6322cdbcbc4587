#include "voice/TranscriptionEndpoint.h"

#include "voice/VoiceSocket.h"

#include <QNetworkAccessManager>

TranscriptionEndpoint::TranscriptionEndpoint(TranscriptionSession::Settings settings)
    : m_settings(std::move(settings)), m_network(std::make_shared<QNetworkAccessManager>())
{
}

void TranscriptionEndpoint::accept(QWebSocket* socket, const AuthUser&)
{
    // The socket owns the link and the link the session: a closed socket ends
    // the session and with it the pending request.
    auto* link = new VoiceSocket(socket, VoiceSocket::Limits{});
    auto session = std::make_shared<TranscriptionSession>(m_settings, m_network);
    session->send = [link](const QByteArray& frame) { link->send(frame); };
    session->close = [link](int code) { link->close(code); };
    link->onBinary = [session](const QByteArray& frame) { session->receive(frame); };
    link->onText = [session] { session->receiveText(); };
}
