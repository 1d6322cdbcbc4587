#include "speech/output/VoiceSelfTest.h"

#include "platform/testing/FakeAudioFilePlayer.h"
#include "platform/testing/MemorySettings.h"

#include "support/TestHelpers.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Players whose behaviour the test sets for every sample they open.
class ConfiguredPlayers : public AudioFilePlayerFactory {
public:
    std::unique_ptr<AudioFilePlayer> makePlayer() override
    {
        auto player = std::make_unique<FakeAudioFilePlayer>();
        player->openError = openError;
        player->canPlay = canPlay;
        return player;
    }
    std::optional<QString> openError;
    bool canPlay = true;
};

// A window, samples and help text as they should be; each case breaks one.
struct World {
    QTemporaryDir samples;
    std::shared_ptr<ConfiguredPlayers> players = std::make_shared<ConfiguredPlayers>();
    QStringList missingSamples;
    QStringList menuItems{QStringLiteral("增强语音"), QStringLiteral("系统语音"), QStringLiteral("自然女声"),
                          QStringLiteral("知性老师"), QStringLiteral("系统识别"), QStringLiteral("增强识别")};
    QString helpText = QStringLiteral("识别不准时，可以改用增强识别。");
    bool rowVisibleWithSystemVoice = false;
    bool rowVisibleWithCloudVoice = true;
    std::optional<QString> shownOverride; // what the voice menu shows instead of the stored choice
    std::shared_ptr<MemorySettings> defaults = std::make_shared<MemorySettings>();

    World()
    {
        for (AssistantVoiceStyle style : AssistantVoiceStyles::all())
            TestHelpers::writeFile(path(style), "ID3");
    }
    QString path(AssistantVoiceStyle style) const
    {
        return QDir(samples.path()).filePath(AssistantVoiceStyles::sampleName(style) + QStringLiteral(".mp3"));
    }

    VoiceSelfTest::Environment environment()
    {
        VoiceSelfTest::Environment env;
        env.sampleURL = [this](AssistantVoiceStyle style) -> std::optional<QUrl> {
            if (missingSamples.contains(AssistantVoiceStyles::sampleName(style))) return std::nullopt;
            return QUrl::fromLocalFile(path(style));
        };
        env.players = players;
        env.menuItems = [this] { return menuItems; };
        env.helpText = helpText;
        env.isStyleRowVisible = [this](VoiceProvider provider) {
            return provider == VoiceProvider::system ? rowVisibleWithSystemVoice : rowVisibleWithCloudVoice;
        };
        env.shownStyle = [this](const Settings& stored) {
            return shownOverride.value_or(AssistantVoiceStyles::displayName(AssistantVoiceStyles::stored(stored)));
        };
        env.defaults = defaults;
        return env;
    }
};

TEST(VoiceSelfTest, PassesWhenEveryRequirementHolds)
{
    World world;
    const auto failure = VoiceSelfTest::check(world.environment());
    EXPECT_FALSE(failure) << failure->requirement.toStdString();
    EXPECT_EQ(VoiceSelfTest::verdict(failure), QStringLiteral("声音自检通过（2个声音，无服务商名称）"));
}

TEST(VoiceSelfTest, ReportsTheFirstBrokenRequirement)
{
    struct Case {
        const char* name;
        std::function<void(World&)> breakIt;
        QString requirement;
    };
    const std::vector<Case> cases{
        {"sample missing", [](World& w) { w.missingSamples << QStringLiteral("classic_female"); },
         QStringLiteral("缺少试听文件")},
        {"sample not decodable", [](World& w) { w.players->openError = QStringLiteral("不是可用的音频"); },
         QStringLiteral("试听文件不可用")},
        {"sample cannot be readied", [](World& w) { w.players->canPlay = false; }, QStringLiteral("试听文件无法播放")},
        {"brand in a menu", [](World& w) { w.menuItems << QStringLiteral("豆包识别"); },
         QStringLiteral("识别或朗读设置仍显示服务商名称")},
        {"brand in help", [](World& w) { w.helpText += QStringLiteral("豆包语音"); },
         QStringLiteral("帮助中心仍显示服务商名称")},
        {"row shown with the system voice", [](World& w) { w.rowVisibleWithSystemVoice = true; },
         QStringLiteral("系统语音时声音选择没有隐藏")},
        {"row hidden with the cloud voice", [](World& w) { w.rowVisibleWithCloudVoice = false; },
         QStringLiteral("增强语音时声音选择被错误隐藏")},
        {"menu defaults to the other voice", [](World& w) { w.shownOverride = QStringLiteral("知性老师"); },
         QStringLiteral("未选择声音时没有默认使用自然女声")},
        // Samples are checked before the menus: both broken reports the samples.
        {"two faults",
         [](World& w) {
             w.players->canPlay = false;
             w.menuItems << QStringLiteral("豆包");
         },
         QStringLiteral("试听文件无法播放")},
    };
    for (const auto& c : cases) {
        World world;
        c.breakIt(world);
        const auto failure = VoiceSelfTest::check(world.environment());
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->requirement, c.requirement) << c.name;
        EXPECT_EQ(VoiceSelfTest::verdict(failure), QStringLiteral("声音自检失败：") + c.requirement) << c.name;
    }
}

TEST(VoiceSelfTest, FailureNamesWhatWasFound)
{
    World missing;
    missing.missingSamples << QStringLiteral("natural_female");
    EXPECT_EQ(VoiceSelfTest::check(missing.environment())->detail, QStringLiteral("natural_female.mp3"));

    World branded;
    branded.menuItems << QStringLiteral("豆包语音");
    EXPECT_EQ(VoiceSelfTest::check(branded.environment())->detail, QStringLiteral("豆包语音"));
}

TEST(VoiceSelfTest, SampleFileGoneIsUnusable)
{
    World world;
    QFile::remove(world.path(AssistantVoiceStyle::naturalFemale));
    // The locator still names it, but the player cannot open what is not there.
    const auto failure = VoiceSelfTest::check(world.environment());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->requirement, QStringLiteral("试听文件不可用"));
}

} // namespace
