#include "voice/TranscriptionError.h"

QString TranscriptionError::description() const
{
    const QString unavailable = QStringLiteral("语音识别服务暂时不可用：");
    switch (m_kind) {
    case Kind::connectionFailed:
        return unavailable + QStringLiteral("连接失败");
    case Kind::timedOut:
        return unavailable + QStringLiteral("超时");
    case Kind::httpStatus:
        return unavailable + QStringLiteral("HTTP 状态码 ") + QString::number(m_status);
    case Kind::unreadableReply:
        return unavailable + QStringLiteral("回复无法解析");
    case Kind::audioTooLong:
        return QStringLiteral("录音超过 60 秒，请说得简短一些再试。");
    }
    return {};
}
