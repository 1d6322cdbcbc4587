#include "speech/output/VolcengineBidirectionalError.h"

QString VolcengineBidirectionalError::description() const
{
    switch (m_kind) {
    case Kind::sessionFailed:
        return QStringLiteral("增强语音会话失败：") + m_message;
    case Kind::connectionFailed:
        return QStringLiteral("增强语音连接失败：") + m_message;
    case Kind::notConnected:
        return QStringLiteral("增强语音尚未连接。");
    case Kind::unableToStart:
        return QStringLiteral("增强语音无法启动。");
    case Kind::closed:
        return QStringLiteral("增强语音连接已关闭。");
    case Kind::timeout:
        return QStringLiteral("增强语音等待音频超时。");
    case Kind::transport:
        return m_message;
    }
    return m_message;
}
