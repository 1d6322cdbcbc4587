#include "voice/TestTranscriptEndpoint.h"

#include "voice/TestTranscriptSession.h"
#include "voice/VoiceSocket.h"

void TestTranscriptEndpoint::accept(QWebSocket* socket, const AuthUser&)
{
    auto* link = new VoiceSocket(socket, VoiceSocket::Limits{});
    auto session = std::make_shared<TestTranscriptSession>(m_transcript);
    session->send = [link](const QByteArray& frame) { link->send(frame); };
    session->close = [link](int code) { link->close(code); };
    link->onBinary = [session](const QByteArray& frame) { session->receive(frame); };
    link->onText = [session] { session->receiveText(); };
}
