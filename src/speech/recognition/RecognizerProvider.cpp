#include "speech/recognition/RecognizerProvider.h"

#include "platform/Settings.h"

QString displayName(RecognizerProvider provider)
{
    return provider == RecognizerProvider::doubao ? QStringLiteral("增强识别") : QStringLiteral("系统识别");
}

RecognizerProvider recognizerProviderFromRawValue(qint64 raw)
{
    return raw == 1 ? RecognizerProvider::doubao : RecognizerProvider::system;
}

RecognizerProvider storedRecognizerProvider(const Settings& settings)
{
    return recognizerProviderFromRawValue(settings.integer(kRecognizerProviderKey));
}

void storeRecognizerProvider(Settings& settings, RecognizerProvider provider)
{
    settings.setInteger(kRecognizerProviderKey, qint64(provider));
}
