#include "speech/recognition/ASRError.h"

QString ASRError::description() const
{
    switch (m_kind) {
    case Kind::server:
        return QStringLiteral("语音识别出错（") + QString::number(m_code) + QStringLiteral("）：") + m_message;
    case Kind::webSocket:
        // A refused handshake (the relay is down or overloaded) is not the user's network.
        if (m_message.contains(QLatin1String("bad response"), Qt::CaseInsensitive))
            return QStringLiteral("语音识别服务暂时不可用，请稍后再试。");
        return QStringLiteral("语音识别连接失败：") + m_message;
    case Kind::invalidFrame:
        return QStringLiteral("语音识别返回了无法解析的数据。");
    case Kind::gzipFailed:
        return QStringLiteral("语音识别数据解压失败。");
    }
    return {};
}
