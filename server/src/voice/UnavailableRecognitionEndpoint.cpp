#include "voice/UnavailableRecognitionEndpoint.h"

#include "speech/recognition/ASRProtocol.h"
#include "voice/VoiceSocket.h"

#include <QWebSocketProtocol>

void UnavailableRecognitionEndpoint::accept(QWebSocket* socket, const AuthUser&)
{
    auto* link = new VoiceSocket(socket, VoiceSocket::Limits{});
    link->send(
        ASRProtocol::errorResponse(kServiceUnavailable, QStringLiteral("云端语音识别暂不可用，请使用系统语音识别。")));
    link->close(int(QWebSocketProtocol::CloseCodeNormal));
}
