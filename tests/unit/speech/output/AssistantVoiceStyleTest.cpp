#include "speech/output/AssistantVoiceStyle.h"

#include "platform/testing/MemorySettings.h"
#include "speech/output/VolcengineBidirectionalTTSProtocol.h"

#include "support/TestHelpers.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace S = AssistantVoiceStyles;

namespace {

TEST(AssistantVoiceStyle, CasesInMenuOrderWithDistinctIds)
{
    const auto styles = S::all();
    ASSERT_EQ(styles.size(), 2);
    EXPECT_EQ(S::rawValue(styles[0]), 0);
    EXPECT_EQ(S::displayName(styles[0]), QStringLiteral("自然女声"));
    EXPECT_EQ(S::voiceTypeID(styles[0]), QStringLiteral("zh_female_vv_uranus_bigtts"));
    EXPECT_EQ(S::rawValue(styles[1]), 1);
    EXPECT_EQ(S::displayName(styles[1]), QStringLiteral("知性老师"));
    EXPECT_EQ(S::voiceTypeID(styles[1]), QStringLiteral("zh_female_yingyujiaoxue_uranus_bigtts"));
    EXPECT_EQ(S::voiceTypeID(AssistantVoiceStyle::naturalFemale),
              QString::fromLatin1(VolcengineBidirectionalTTSProtocol::defaultSpeaker))
        << "the default style is the client's default speaker";
    for (AssistantVoiceStyle style : styles) {
        EXPECT_FALSE(S::displayName(style).contains(QStringLiteral("豆包")));
    }
}

TEST(AssistantVoiceStyle, StoredPreference)
{
    const std::vector<std::pair<QVariant, AssistantVoiceStyle>> cases{
        {QVariant(), AssistantVoiceStyle::naturalFemale},
        {QVariant(0), AssistantVoiceStyle::naturalFemale},
        {QVariant(1), AssistantVoiceStyle::classicFemale},
        {QVariant(2), AssistantVoiceStyle::naturalFemale},
        {QVariant(-1), AssistantVoiceStyle::naturalFemale},
        {QVariant(QStringLiteral("1")), AssistantVoiceStyle::classicFemale},
        {QVariant(QStringLiteral("知性")), AssistantVoiceStyle::naturalFemale},
    };
    for (const auto& [value, expected] : cases) {
        MemorySettings settings;
        if (value.isValid()) settings.setValue(QStringLiteral("assistantVoiceStyle"), value);
        EXPECT_EQ(S::stored(settings), expected) << value.toString().toStdString();
    }
}

class PreviewURLTest : public ::testing::Test {
protected:
    QString touch(const QString& relative)
    {
        const QString path = QDir(dir.path()).filePath(relative);
        EXPECT_TRUE(TestHelpers::writeFile(path, "ID3"));
        return path;
    }
    QString resources() const { return QDir(dir.path()).filePath(QStringLiteral("Voxbee.app/Resources")); }
    QString source() const { return QDir(dir.path()).filePath(QStringLiteral("src")); }
    QTemporaryDir dir;
};

TEST_F(PreviewURLTest, SearchOrder)
{
    const auto style = AssistantVoiceStyle::classicFemale;
    EXPECT_EQ(S::previewURL(style, resources(), source()), std::nullopt);

    const QString dev = touch(QStringLiteral("src/resources/VoiceSamples/classic_female.mp3"));
    EXPECT_EQ(S::previewURL(style, resources(), source()), QUrl::fromLocalFile(dev));
    EXPECT_EQ(S::previewURL(AssistantVoiceStyle::naturalFemale, resources(), source()), std::nullopt);

    const QString top = touch(QStringLiteral("Voxbee.app/Resources/classic_female.mp3"));
    EXPECT_EQ(S::previewURL(style, resources(), source()), QUrl::fromLocalFile(top));

    const QString bundled = touch(QStringLiteral("Voxbee.app/Resources/VoiceSamples/classic_female.mp3"));
    EXPECT_EQ(S::previewURL(style, resources(), source()), QUrl::fromLocalFile(bundled));

    // A bare build has no resources folder: only the source tree counts.
    EXPECT_EQ(S::previewURL(style, QString(), source()), QUrl::fromLocalFile(dev));
}

TEST_F(PreviewURLTest, FolderWithTheSampleNameIsNotASample)
{
    QDir().mkpath(QDir(resources()).filePath(QStringLiteral("VoiceSamples/natural_female.mp3")));
    EXPECT_EQ(S::previewURL(AssistantVoiceStyle::naturalFemale, resources(), QString()), std::nullopt);
}

TEST(AssistantVoiceStyle, EveryStyleHasACommittedSample)
{
    for (AssistantVoiceStyle style : S::all()) {
        const auto url = S::previewURL(style, QString(), TestHelpers::sourceDir());
        ASSERT_TRUE(url) << S::sampleName(style).toStdString();
        EXPECT_GT(QFileInfo(url->toLocalFile()).size(), 1000);
    }
}

} // namespace
