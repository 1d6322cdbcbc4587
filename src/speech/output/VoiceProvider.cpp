#include "speech/output/VoiceProvider.h"

#include "platform/Settings.h"

QString displayName(VoiceProvider provider)
{
    return provider == VoiceProvider::system ? QStringLiteral("系统语音") : QStringLiteral("增强语音");
}

VoiceProvider voiceProviderFromRawValue(qint64 raw)
{
    return raw == 1 ? VoiceProvider::system : VoiceProvider::doubao;
}

VoiceProvider storedVoiceProvider(const Settings& settings)
{
    return voiceProviderFromRawValue(settings.integer(kVoiceProviderKey));
}

void storeVoiceProvider(Settings& settings, VoiceProvider provider)
{
    settings.setInteger(kVoiceProviderKey, qint64(provider));
}
