#include "speech/recognition/RecognizerAutoFallback.h"

namespace RecognizerAutoFallback {

RecognizerSelection select(RecognizerProvider preferred, bool networkAvailable)
{
    if (preferred == RecognizerProvider::doubao && !networkAvailable)
        return {RecognizerProvider::system, QStringLiteral("网络不可用，已自动改用系统识别。")};
    return {preferred, std::nullopt};
}

bool offlineFallbackHolds()
{
    const RecognizerSelection selection = select(RecognizerProvider::doubao, false);
    return selection.provider == RecognizerProvider::system &&
           selection.notice == QStringLiteral("网络不可用，已自动改用系统识别。");
}

} // namespace RecognizerAutoFallback
