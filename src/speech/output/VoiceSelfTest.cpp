#include "speech/output/VoiceSelfTest.h"

#include "platform/AudioFilePlayer.h"
#include "platform/Settings.h"
#include "speech/output/VolcengineBidirectionalTTSProtocol.h"

#include <QSet>

namespace {

// The speech service's brand; users only ever see our own names for its voices.
const QString brandName = QStringLiteral("豆包");

using Failure = VoiceSelfTest::Failure;

std::optional<Failure> checkVoiceIDs()
{
    QSet<QString> seen;
    for (AssistantVoiceStyle style : AssistantVoiceStyles::all()) {
        const QString id = AssistantVoiceStyles::voiceTypeID(style);
        if (seen.contains(id)) return Failure{QStringLiteral("声音音色 ID 重复"), id};
        seen.insert(id);
    }
    return std::nullopt;
}

std::optional<Failure> checkSamples(const VoiceSelfTest::Environment& env)
{
    const auto styles = AssistantVoiceStyles::all();
    // Every style must have its file before any is decoded.
    for (AssistantVoiceStyle style : styles) {
        const auto url = env.sampleURL(style);
        if (!url || !url->isLocalFile())
            return Failure{QStringLiteral("缺少试听文件"),
                           AssistantVoiceStyles::sampleName(style) + QStringLiteral(".mp3")};
    }
    for (AssistantVoiceStyle style : styles) {
        const QString path = env.sampleURL(style)->toLocalFile();
        const auto player = env.players->makePlayer();
        if (const auto error = player->open(path)) return Failure{QStringLiteral("试听文件不可用"), *error};
        if (!player->prepareToPlay()) return Failure{QStringLiteral("试听文件无法播放"), path};
    }
    return std::nullopt;
}

std::optional<Failure> checkBrandName(const VoiceSelfTest::Environment& env)
{
    for (const QString& item : env.menuItems()) {
        if (item.contains(brandName)) return Failure{QStringLiteral("识别或朗读设置仍显示服务商名称"), item};
    }
    if (env.helpText.contains(brandName)) return Failure{QStringLiteral("帮助中心仍显示服务商名称"), {}};
    return std::nullopt;
}

std::optional<Failure> checkStyleRow(const VoiceSelfTest::Environment& env)
{
    if (env.isStyleRowVisible(VoiceProvider::system)) return Failure{QStringLiteral("系统语音时声音选择没有隐藏"), {}};
    if (!env.isStyleRowVisible(VoiceProvider::doubao))
        return Failure{QStringLiteral("增强语音时声音选择被错误隐藏"), {}};
    return std::nullopt;
}

std::optional<Failure> checkDefaultStyle(const VoiceSelfTest::Environment& env)
{
    const QString expectedName = QStringLiteral("自然女声");
    const QString expectedSpeaker = QStringLiteral("zh_female_vv_uranus_bigtts");
    const QString shown = env.shownStyle(*env.defaults);
    if (shown != expectedName)
        return Failure{QStringLiteral("未选择声音时没有默认使用自然女声"), QStringLiteral("菜单显示：") + shown};
    // What a session starts with for that choice, and what the client falls
    // back to when none is given.
    const QString speaker = AssistantVoiceStyles::sessionSpeaker(*env.defaults);
    const QByteArray parameters = VolcengineBidirectionalTTSProtocol::sessionParameters(speaker);
    if (speaker != expectedSpeaker || !parameters.contains(expectedSpeaker.toUtf8()) ||
        QString::fromLatin1(VolcengineBidirectionalTTSProtocol::defaultSpeaker) != expectedSpeaker)
        return Failure{QStringLiteral("未选择声音时朗读没有使用自然女声音色"), QStringLiteral("音色：") + speaker};
    return std::nullopt;
}

} // namespace

std::optional<VoiceSelfTest::Failure> VoiceSelfTest::check(const Environment& environment)
{
    if (auto failure = checkVoiceIDs()) return failure;
    if (auto failure = checkSamples(environment)) return failure;
    if (auto failure = checkBrandName(environment)) return failure;
    if (auto failure = checkStyleRow(environment)) return failure;
    return checkDefaultStyle(environment);
}

QString VoiceSelfTest::verdict(const std::optional<Failure>& failure)
{
    if (failure) return QStringLiteral("声音自检失败：") + failure->requirement;
    return QStringLiteral("声音自检通过（") + QString::number(AssistantVoiceStyles::all().size()) +
           QStringLiteral("个声音，无服务商名称）");
}
