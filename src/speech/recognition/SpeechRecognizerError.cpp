#include "speech/recognition/SpeechRecognizerError.h"

QString SpeechRecognizerError::description() const
{
    switch (m_kind) {
    case unavailable:
        return QStringLiteral("中文语音识别服务暂时不可用。请检查网络，或先联网让系统下载中文语音识别模型。");
    case audioInputUnavailable:
        return QStringLiteral("没有找到可用的麦克风。");
    }
    return {};
}
