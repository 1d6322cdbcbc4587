#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class Settings;

// The cloud voice's two voices, in menu order; raw values are stored in the
// user's defaults and used as menu item tags.
enum class AssistantVoiceStyle { naturalFemale = 0, classicFemale = 1 };

namespace AssistantVoiceStyles {

inline const QString settingsKey = QStringLiteral("assistantVoiceStyle");

QList<AssistantVoiceStyle> all();

int rawValue(AssistantVoiceStyle style);
QString displayName(AssistantVoiceStyle style);
// The speech service's voice type id, sent as the session's speaker.
QString voiceTypeID(AssistantVoiceStyle style);
// Base name of the sample recording ("natural_female").
QString sampleName(AssistantVoiceStyle style);

// Exactly 1 selects `classicFemale`; anything else, missing included,
// `naturalFemale`.
AssistantVoiceStyle fromStoredValue(std::optional<qint64> stored);
AssistantVoiceStyle stored(const Settings& settings);

// The sample recording of a style: "VoiceSamples/<name>.mp3" in the bundle's
// resources, then "<name>.mp3" at their top level, then the source tree's
// resources/VoiceSamples; nothing when none exists.
std::optional<QUrl> previewURL(AssistantVoiceStyle style);
// The same search with explicit places (empty strings are skipped).
std::optional<QUrl> previewURL(AssistantVoiceStyle style, const QString& resourcesPath, const QString& sourceDir);

} // namespace AssistantVoiceStyles
