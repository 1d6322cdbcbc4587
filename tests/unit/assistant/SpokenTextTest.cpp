#include "assistant/SpokenText.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    QString text;
    QString spoken;
};

class SpokenTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(SpokenTextTest, CleansForSpeech)
{
    EXPECT_EQ(SpokenText::clean(GetParam().text), GetParam().spoken);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpokenTextTest,
    ::testing::Values(
        // Spaces around the symbol stay, so the word stands between two spaces on each side.
        Case{"CommandBetweenSpaces", QStringLiteral("按 ⌘ 加 C。"), QStringLiteral("按  Command  加 C。")},
        Case{"AllKeySymbols", QStringLiteral("⌃⌥⇧⌘K"), QStringLiteral("Control  Option  Shift  Command K")},
        Case{"BoldMarkersDropped", QStringLiteral("按 **Command + C** 复制"), QStringLiteral("按 Command + C 复制")},
        Case{"UnderscoreMarkersDropped", QStringLiteral("__重点__"), QStringLiteral("重点")},
        Case{"TrimmedOnlyAtEnds", QStringLiteral("\n  第一步，  打开。 \n"), QStringLiteral("第一步，  打开。")},
        Case{"NothingLeft", QStringLiteral(" ** __ \n"), QString()},
        Case{"SingleUnderscoreKept", QStringLiteral("file_name"), QStringLiteral("file_name")}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
