#include "app/RunMode.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct Case {
    QStringList arguments;
    std::optional<RunMode> expected;
};

TEST(RunModeTest, FirstSwitchInTableOrderWins)
{
    const QString program = QStringLiteral("/opt/Voxbee.app/bin/voxbee");
    const Case cases[] = {
        {{program}, std::nullopt},
        {{program, QStringLiteral("--unknown"), QStringLiteral("-v")}, std::nullopt},
        {{program, QStringLiteral("--voice-self-test"), QStringLiteral("--challenge-self-test")},
         RunMode::challengeSelfTest},
        {{program, QStringLiteral("--render-screenshots"), QStringLiteral("/tmp/x"),
          QStringLiteral("--backend-self-test")},
         RunMode::backendSelfTest},
        {{program, QStringLiteral("--software-update-self-test"), QStringLiteral("--diagnostics-self-test")},
         RunMode::diagnosticsSelfTest},
        {{program, QStringLiteral("--render-screenshots")}, RunMode::renderScreenshots},
        {{program, QStringLiteral("--editing-command-self-test"), QStringLiteral("--window-pin-self-test")},
         RunMode::windowPinSelfTest},
        {{program, QStringLiteral("--help-self-test")}, RunMode::helpSelfTest},
        // Whole arguments only: no prefixes, no abbreviations, no values glued on.
        {{program, QStringLiteral("--help-self-tests"), QStringLiteral("--help-self"),
          QStringLiteral("--voice-self-test=1"), QStringLiteral("-voice-self-test")},
         std::nullopt},
        // The program path is an argument too.
        {{QStringLiteral("--voice-self-test")}, RunMode::voiceSelfTest},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunModes::select(c.arguments), c.expected) << c.arguments.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(RunModeTest, EverySwitchSelectsItsOwnMode)
{
    int index = 0;
    for (const auto& [mode, name] : RunModes::table()) {
        EXPECT_EQ(RunModes::select({QStringLiteral("voxbee"), name}), mode) << name.toStdString();
        EXPECT_EQ(RunModes::switchName(mode), name);
        ++index;
    }
    EXPECT_EQ(index, 12);
}

TEST(RunModeTest, UsageNamesEverySwitchWithItsLine)
{
    const QStringList lines = RunModes::usage().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const auto& [mode, name] : RunModes::table()) {
        const QString description = RunModes::description(mode);
        EXPECT_FALSE(description.isEmpty()) << name.toStdString();
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const QString& l) {
            return l.trimmed().startsWith(name + QLatin1Char(' ')) && l.endsWith(description);
        });
        EXPECT_NE(line, lines.end()) << name.toStdString();
    }
    EXPECT_TRUE(RunModes::usage().contains(QStringLiteral("--ask \"问题\"")));
}

TEST(RunModeTest, AskTakesTheNextArgumentAsItsQuestion)
{
    const QString program = QStringLiteral("voxbee");
    EXPECT_EQ(RunModes::select({program, QStringLiteral("--ask"), QStringLiteral("怎么复制")}), RunMode::ask);
    EXPECT_EQ(
        RunModes::valueAfter({program, QStringLiteral("--ask"), QStringLiteral("怎么复制")}, QStringLiteral("--ask")),
        QStringLiteral("怎么复制"));
    EXPECT_EQ(RunModes::valueAfter({program, QStringLiteral("--ask")}, QStringLiteral("--ask")), std::nullopt);
    EXPECT_EQ(RunModes::valueAfter({program}, QStringLiteral("--ask")), std::nullopt);
    // A self-test switch still wins over the user's tools.
    EXPECT_EQ(RunModes::select({program, QStringLiteral("--help"), QStringLiteral("--voice-self-test")}),
              RunMode::voiceSelfTest);
}

} // namespace
