#include "speech/output/SpeechSplitter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct AppendCase {
    const char* name;
    friend void PrintTo(const AppendCase& c, std::ostream* os) { *os << c.name; }
    std::vector<QString> fragments; // appended in order
    QStringList pieces;             // every piece returned, in order
    QString tail;
};

class SpeechSplitterAppend : public ::testing::TestWithParam<AppendCase> {};

TEST_P(SpeechSplitterAppend, CutsWhereSpeechPauses)
{
    const AppendCase& c = GetParam();
    SpeechSplitter splitter;
    QStringList pieces;
    for (const QString& fragment : c.fragments)
        pieces += splitter.append(fragment);
    EXPECT_EQ(pieces, c.pieces);
    EXPECT_EQ(splitter.tail, c.tail);
}

const QString twentyWithComma = QStringLiteral("一二三四五六七八九十一二三四五六七八九，"); // comma is the 20th
const QString nineteenWithComma = QStringLiteral("一二三四五六七八九十一二三四五六七八，"); // comma is the 19th

INSTANTIATE_TEST_SUITE_P(
    Cases, SpeechSplitterAppend,
    ::testing::Values(
        AppendCase{
            "SentenceEndThenRest", {QStringLiteral("你好。今天")}, {QStringLiteral("你好。")}, QStringLiteral("今天")},
        AppendCase{"TailCarriesAcrossCalls",
                   {QStringLiteral("你好。今天"), QStringLiteral("天气好！")},
                   {QStringLiteral("你好。"), QStringLiteral("今天天气好！")},
                   {}},
        AppendCase{"EveryFullWidthEnd",
                   {QStringLiteral("甲。乙！丙？丁；戊")},
                   {QStringLiteral("甲。"), QStringLiteral("乙！"), QStringLiteral("丙？"), QStringLiteral("丁；")},
                   QStringLiteral("戊")},
        AppendCase{"ShortCommaDoesNotCut", {QStringLiteral("一二三，四五")}, {}, QStringLiteral("一二三，四五")},
        AppendCase{"TwentiethCharacterCommaCuts",
                   {twentyWithComma + QStringLiteral("后")},
                   {twentyWithComma},
                   QStringLiteral("后")},
        AppendCase{"NineteenthCharacterCommaWaits", {nineteenWithComma}, {}, nineteenWithComma},
        AppendCase{"AsciiCommaCutsAndCounts",
                   {QStringLiteral("一二三四五六七八九十一二三四五六七八九,x")},
                   {QStringLiteral("一二三四五六七八九十一二三四五六七八九,")},
                   QStringLiteral("x")},
        AppendCase{"SpacesDoNotCount",
                   {QStringLiteral("一 二 三 四 五 六 七 八 九 十 一 二 三 四 五 六 七 八，")},
                   {},
                   QStringLiteral("一 二 三 四 五 六 七 八 九 十 一 二 三 四 五 六 七 八，")},
        AppendCase{"EarlierCommasCountTowardsTheThreshold",
                   // 10 + comma + 8 + comma = the second comma is the 20th character.
                   {QStringLiteral("一二三四五六七八九十，"), QStringLiteral("一二三四五六七八，尾")},
                   {QStringLiteral("一二三四五六七八九十，一二三四五六七八，")},
                   QStringLiteral("尾")},
        AppendCase{"CountRestartsAfterACut",
                   {QStringLiteral("短句。一二三四五六七八九十一二三四五六七八，")},
                   {QStringLiteral("短句。")},
                   QStringLiteral("一二三四五六七八九十一二三四五六七八，")},
        AppendCase{"TwoEndsInARow", {QStringLiteral("真的！！")}, {QStringLiteral("真的！"), QStringLiteral("！")}, {}},
        AppendCase{"AsciiPunctuationNeverCuts",
                   {QStringLiteral("Hello. World! Ok? a;b")},
                   {},
                   QStringLiteral("Hello. World! Ok? a;b")},
        AppendCase{"LeadingLineBreakStaysWithItsPiece",
                   {QStringLiteral("第一句。"), QStringLiteral("\n第二句。")},
                   {QStringLiteral("第一句。"), QStringLiteral("\n第二句。")},
                   {}},
        // A combining mark makes a different character, not a sentence end.
        AppendCase{
            "MarkWithCombiningAccentIsNotAnEnd", {QStringLiteral("好。\u0301吧")}, {}, QStringLiteral("好。\u0301吧")},
        // An emoji family is one character: ZWJ parts do not count separately.
        AppendCase{"GraphemeClustersCountOnce",
                   {QStringLiteral("一二三四五六七八九十一二三四五六七八\U0001F468\u200D\U0001F469\u200D\U0001F467，")},
                   {QStringLiteral("一二三四五六七八九十一二三四五六七八\U0001F468\u200D\U0001F469\u200D\U0001F467，")},
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpeechSplitter, DecomposedCharactersCountOnce)
{
    // Nineteen decomposed letters plus the comma make twenty characters, not
    // thirty-nine code points.
    SpeechSplitter splitter;
    const QString decomposedE = QStringLiteral("e\u0301"); // é as two code points, one character
    QString text;
    for (int i = 0; i < 19; ++i)
        text += decomposedE;
    const QStringList pieces = splitter.append(text + QStringLiteral("，"));
    EXPECT_EQ(pieces, QStringList{text + QStringLiteral("，")});
}

TEST(SpeechSplitter, ThresholdIsConfigurable)
{
    SpeechSplitter splitter{{}, 3};
    EXPECT_EQ(splitter.append(QStringLiteral("一二，三，")), QStringList{QStringLiteral("一二，")});
    EXPECT_EQ(splitter.tail, QStringLiteral("三，"));
}

struct FinishCase {
    const char* name;
    friend void PrintTo(const FinishCase& c, std::ostream* os) { *os << c.name; }
    QString tail;
    std::optional<QString> remainder;
};

class SpeechSplitterFinish : public ::testing::TestWithParam<FinishCase> {};

TEST_P(SpeechSplitterFinish, ReturnsTheTrimmedRemainderAndEmptiesTheTail)
{
    SpeechSplitter splitter;
    splitter.append(GetParam().tail);
    EXPECT_EQ(splitter.finish(), GetParam().remainder);
    EXPECT_TRUE(splitter.tail.isEmpty());
    EXPECT_EQ(splitter.finish(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpeechSplitterFinish,
    ::testing::Values(FinishCase{"Trimmed", QStringLiteral("  剩余文字 \n"), QStringLiteral("剩余文字")},
                      FinishCase{"SpacesOnly", QStringLiteral("   \n "), std::nullopt},
                      FinishCase{"Empty", QString(), std::nullopt},
                      FinishCase{"InnerSpacesKept", QStringLiteral("\t两 段\n"), QStringLiteral("两 段")}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
