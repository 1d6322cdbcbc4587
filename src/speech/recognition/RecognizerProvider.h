#pragma once

#include <QString>

#include <array>

class Settings;

// Which recogniser a recording uses; raw values are what the user's defaults store.
enum class RecognizerProvider : int {
    system = 0, // the operating system's recogniser
    doubao = 1, // the cloud recogniser, through the backend's relay
};

inline constexpr std::array<RecognizerProvider, 2> allRecognizerProviders = {RecognizerProvider::system,
                                                                             RecognizerProvider::doubao};

// Shown in the assistant's menu; never the speech service's brand.
QString displayName(RecognizerProvider provider);

// Exactly 1 is the cloud recogniser; anything else, a missing key included, the system's.
RecognizerProvider recognizerProviderFromRawValue(qint64 raw);
RecognizerProvider storedRecognizerProvider(const Settings& settings);
void storeRecognizerProvider(Settings& settings, RecognizerProvider provider);

inline const QString kRecognizerProviderKey = QStringLiteral("recognizerProvider");
