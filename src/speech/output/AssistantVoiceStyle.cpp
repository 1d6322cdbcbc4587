#include "speech/output/AssistantVoiceStyle.h"

#include "platform/BundleInfo.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFileInfo>

namespace AssistantVoiceStyles {

QList<AssistantVoiceStyle> all()
{
    return {AssistantVoiceStyle::naturalFemale, AssistantVoiceStyle::classicFemale};
}

int rawValue(AssistantVoiceStyle style)
{
    return int(style);
}

QString displayName(AssistantVoiceStyle style)
{
    switch (style) {
    case AssistantVoiceStyle::naturalFemale:
        return QStringLiteral("自然女声");
    case AssistantVoiceStyle::classicFemale:
        return QStringLiteral("知性老师");
    }
    return {};
}

QString voiceTypeID(AssistantVoiceStyle style)
{
    switch (style) {
    case AssistantVoiceStyle::naturalFemale:
        return QStringLiteral("zh_female_vv_uranus_bigtts");
    case AssistantVoiceStyle::classicFemale:
        return QStringLiteral("zh_female_yingyujiaoxue_uranus_bigtts");
    }
    return {};
}

QString sampleName(AssistantVoiceStyle style)
{
    switch (style) {
    case AssistantVoiceStyle::naturalFemale:
        return QStringLiteral("natural_female");
    case AssistantVoiceStyle::classicFemale:
        return QStringLiteral("classic_female");
    }
    return {};
}

AssistantVoiceStyle fromStoredValue(std::optional<qint64> stored)
{
    return stored == 1 ? AssistantVoiceStyle::classicFemale : AssistantVoiceStyle::naturalFemale;
}

AssistantVoiceStyle stored(const Settings& settings)
{
    return fromStoredValue(settings.optionalInteger(settingsKey));
}

std::optional<QUrl> previewURL(AssistantVoiceStyle style)
{
    return previewURL(style, BundleInfo::main().resourcesPath(), QStringLiteral(VOXBEE_SOURCE_DIR));
}

std::optional<QUrl> previewURL(AssistantVoiceStyle style, const QString& resourcesPath, const QString& sourceDir)
{
    const QString file = sampleName(style) + QStringLiteral(".mp3");
    QStringList candidates;
    if (!resourcesPath.isEmpty()) {
        candidates << QDir(resourcesPath).filePath(QStringLiteral("VoiceSamples/") + file)
                   << QDir(resourcesPath).filePath(file);
    }
    if (!sourceDir.isEmpty()) candidates << QDir(sourceDir).filePath(QStringLiteral("resources/VoiceSamples/") + file);
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isFile()) return QUrl::fromLocalFile(QFileInfo(candidate).absoluteFilePath());
    }
    return std::nullopt;
}

} // namespace AssistantVoiceStyles
