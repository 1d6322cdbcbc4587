#include "speech/output/SystemVoice.h"

#include "platform/EspeakParameters.h"
#include "platform/testing/FakeSpeechSynthesizer.h"

#include <gtest/gtest.h>

namespace {

using Q = SpeechVoice::Quality;

SpeechVoice voice(const char* id, const char* name, const char* language, Q quality = Q::standard)
{
    return {QString::fromUtf8(id), QString::fromUtf8(name), QString::fromUtf8(language), quality};
}

struct PreferredCase {
    const char* name;
    friend void PrintTo(const PreferredCase& c, std::ostream* os) { *os << c.name; }
    QList<SpeechVoice> installed;
    std::optional<SpeechVoice> fallback;
    std::optional<QString> expectedID;
};

class PreferredChineseVoice : public ::testing::TestWithParam<PreferredCase> {};

TEST_P(PreferredChineseVoice, Picks)
{
    const auto chosen = SystemVoice::preferredChineseVoice(GetParam().installed, GetParam().fallback);
    EXPECT_EQ(chosen ? std::optional<QString>(chosen->identifier) : std::nullopt, GetParam().expectedID);
}

const SpeechVoice fallbackVoice = voice("default-zh", "Default", "zh-CN");

INSTANTIATE_TEST_SUITE_P(
    Cases, PreferredChineseVoice,
    ::testing::Values(
        PreferredCase{"HighestQualityWins",
                      {voice("a", "Tingting", "zh-CN"), voice("b", "Lili", "zh-CN", Q::enhanced)},
                      fallbackVoice,
                      QStringLiteral("b")},
        PreferredCase{"TingtingAmongTheBest",
                      {voice("a", "Lili", "zh-CN", Q::premium), voice("b", "tingting (高级)", "zh-CN", Q::premium)},
                      fallbackVoice,
                      QStringLiteral("b")},
        PreferredCase{"FirstOfTheBestWithoutTingting",
                      {voice("a", "Yu", "zh-CN"), voice("b", "Lili", "zh-CN", Q::enhanced),
                       voice("c", "Mei", "zh-CN", Q::enhanced)},
                      fallbackVoice,
                      QStringLiteral("b")},
        PreferredCase{"LanguageMustMatchExactly",
                      {voice("a", "Tingting", "zh-TW", Q::premium), voice("b", "Sinji", "zh-HK"),
                       voice("c", "X", "zh-cn"), voice("d", "Y", "zh-CN")},
                      fallbackVoice,
                      QStringLiteral("d")},
        PreferredCase{
            "NoChineseVoiceUsesTheDefault", {voice("a", "Alex", "en-US")}, fallbackVoice, QStringLiteral("default-zh")},
        PreferredCase{"NothingAtAll", {}, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SystemVoice, UtteranceCarriesTheAssistantSettings)
{
    FakeSpeechSynthesizer synthesizer;
    synthesizer.installedVoices = {voice("cmn", "普通话", "zh-CN")};
    const SpeechUtterance u = SystemVoice::utterance(QStringLiteral("你好。"), synthesizer);
    EXPECT_EQ(u.text, QStringLiteral("你好。"));
    ASSERT_TRUE(u.voice);
    EXPECT_EQ(u.voice->identifier, QStringLiteral("cmn"));
    EXPECT_DOUBLE_EQ(u.rate, 0.48);
    EXPECT_DOUBLE_EQ(u.pitchMultiplier, 1.0);
    EXPECT_DOUBLE_EQ(u.volume, 1.0);

    FakeSpeechSynthesizer bare;
    bare.defaults[QStringLiteral("zh-CN")] = fallbackVoice;
    EXPECT_EQ(SystemVoice::utterance(QStringLiteral("x"), bare).voice, fallbackVoice);
}

TEST(EspeakParameters, Mapping)
{
    const std::vector<std::pair<double, int>> rates{{0.0, 80},   {0.25, 128}, {0.48, 171}, {0.5, 175},
                                                    {0.75, 313}, {1.0, 450},  {-3, 80},    {7, 450}};
    for (const auto& [rate, wpm] : rates)
        EXPECT_EQ(EspeakParameters::wordsPerMinute(rate), wpm) << rate;
    EXPECT_EQ(EspeakParameters::wordsPerMinute(std::nan("")), 175);

    EXPECT_EQ(EspeakParameters::pitch(1.0), 50);
    EXPECT_EQ(EspeakParameters::pitch(2.0), 100);
    EXPECT_EQ(EspeakParameters::pitch(0.5), 0);
    EXPECT_EQ(EspeakParameters::pitch(0.0), 50) << "a nonsense multiplier keeps the normal pitch";

    EXPECT_EQ(EspeakParameters::volume(1.0), 100);
    EXPECT_EQ(EspeakParameters::volume(0.5), 50);
    EXPECT_EQ(EspeakParameters::volume(3.0), 100);
}

} // namespace
