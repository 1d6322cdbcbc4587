#include "speech/recognition/VolcengineRecognizerError.h"

QString VolcengineRecognizerError::description() const
{
    switch (m_kind) {
    case notLoggedIn:
        return QStringLiteral("请先登录账号，再使用增强识别。");
    case audioInputUnavailable:
        return QStringLiteral("没有找到可用的麦克风。");
    case conversionUnavailable:
        return QStringLiteral("无法转换麦克风音频格式。");
    }
    return {};
}
