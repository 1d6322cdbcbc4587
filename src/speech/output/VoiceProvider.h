#pragma once

#include <QString>

#include <array>

class Settings;

// Which voice reads the answers; raw values are what the user's defaults store.
enum class VoiceProvider : int {
    doubao = 0, // the cloud voice, through the backend's relay
    system = 1, // the operating system's voice
};

inline constexpr std::array<VoiceProvider, 2> allVoiceProviders = {VoiceProvider::doubao, VoiceProvider::system};

QString displayName(VoiceProvider provider);

// Exactly 1 is the system voice; anything else, a missing key included, the cloud voice.
VoiceProvider voiceProviderFromRawValue(qint64 raw);
VoiceProvider storedVoiceProvider(const Settings& settings);
void storeVoiceProvider(Settings& settings, VoiceProvider provider);

inline const QString kVoiceProviderKey = QStringLiteral("voiceProvider");
