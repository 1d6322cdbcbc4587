#include "speech/output/AssistantVoiceStyle.h"

#include "platform/linux/Mpg123AudioFilePlayer.h"
#include "platform/linux/Mpg123Decoder.h"
#include "platform/linux/QtPCMOutput.h"

#include "support/TestHelpers.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(VoiceSampleTest, CommittedSamplesDecode)
{
    for (AssistantVoiceStyle style : AssistantVoiceStyles::all()) {
        const auto url = AssistantVoiceStyles::previewURL(style);
        ASSERT_TRUE(url) << AssistantVoiceStyles::sampleName(style).toStdString();
        const auto decoded = Mpg123Decoder::decodeFile(url->toLocalFile());
        ASSERT_TRUE(decoded) << decoded.error().toStdString();
        EXPECT_EQ(decoded.value().channelCount, 1);
        EXPECT_GT(decoded.value().sampleRate, 0);
        EXPECT_GT(decoded.value().duration(), 1.0);
        EXPECT_LT(decoded.value().duration(), 15.0);
    }
}

TEST(VoiceSampleTest, UnusableFilesAreReportedNotPlayed)
{
    QTemporaryDir dir;
    const QString sample = AssistantVoiceStyles::previewURL(AssistantVoiceStyle::naturalFemale)->toLocalFile();
    struct Case {
        const char* name;
        QByteArray content;
    };
    const std::vector<Case> cases{
        {"empty", {}},
        {"text", "这不是音频文件，只是一段文字。\n"},
        {"noise", QByteArray(4096, '\x5A')},
    };
    Mpg123AudioFilePlayer player(std::make_shared<QtPCMOutputFactory>());
    for (const Case& c : cases) {
        const QString path = QDir(dir.path()).filePath(QString::fromLatin1(c.name) + QStringLiteral(".mp3"));
        ASSERT_TRUE(TestHelpers::writeFile(path, c.content));
        const auto error = player.open(path);
        ASSERT_TRUE(error) << c.name;
        EXPECT_TRUE(error->startsWith(QStringLiteral("音频文件无法解码："))) << error->toStdString();
        EXPECT_FALSE(player.prepareToPlay()) << c.name;
        EXPECT_FALSE(player.play()) << c.name;
    }
    EXPECT_TRUE(player.open(QDir(dir.path()).filePath(QStringLiteral("missing.mp3"))));
    EXPECT_EQ(player.open(sample), std::nullopt);
    EXPECT_TRUE(player.prepareToPlay());
}

TEST(VoiceSampleTest, PreviewPlaysToItsEnd)
{
    if (!TestHelpers::haveHeadlessSession()) GTEST_SKIP() << "needs the headless audio session";
    Mpg123AudioFilePlayer player(std::make_shared<QtPCMOutputFactory>());
    ASSERT_EQ(player.open(AssistantVoiceStyles::previewURL(AssistantVoiceStyle::classicFemale)->toLocalFile()),
              std::nullopt);
    std::vector<bool> finished;
    player.onFinished = [&](bool ok) { finished.push_back(ok); };
    ASSERT_TRUE(player.play());
    EXPECT_TRUE(player.isPlaying());
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return !finished.empty(); }, int(player.duration() * 1000) + 8000));
    EXPECT_EQ(finished, std::vector<bool>{true});
    EXPECT_FALSE(player.isPlaying());
}

} // namespace
