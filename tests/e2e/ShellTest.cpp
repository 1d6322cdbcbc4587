#include "support/TestEnvironment.h"
#include "support/TestHelpers.h"
#include "support/TrayIcon.h"

#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Runs an X11 tool on the headless display and returns what it printed.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

QStringList visibleWindowsNamed(const QString& pattern)
{
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestHelpers::haveHeadlessSession()) GTEST_SKIP() << "needs the headless session of make test";
        // Tests that press keys or open menus on the shared X server take turns.
        ASSERT_TRUE(inputLock.tryLock(120000));
        voxbee.setProcessChannelMode(QProcess::ForwardedChannels);
        // Other tests may run a voxbee on the same X server for a moment; the
        // hot key is then theirs and ours fails to register. Try again once
        // they are gone.
        for (int attempt = 0; attempt < 10; ++attempt) {
            // The tests of this process share one home: start each from nothing.
            QDir(TestEnvironment::home() + QStringLiteral("/.local/state/Voxbee")).removeRecursively();
            QDir(TestEnvironment::home() + QStringLiteral("/.local/share/local.qmr.voxbee")).removeRecursively();
            voxbee.start(TestHelpers::binary(QStringLiteral("voxbee")), {});
            ASSERT_TRUE(voxbee.waitForStarted(5000));
            ASSERT_TRUE(TestHelpers::waitUntil([&] { return log().contains(QStringLiteral("窗口已请求显示")); }, 20000))
                << log().toStdString();
            if (!log().contains(QStringLiteral("全局快捷键注册失败"))) break;
            voxbee.kill();
            voxbee.waitForFinished(5000);
            TestHelpers::waitUntil([] { return false; }, 1000);
        }
        ASSERT_TRUE(log().contains(QStringLiteral("] 全局快捷键：Control + Option + 空格\n"))) << log().toStdString();
    }
    void TearDown() override
    {
        if (voxbee.state() == QProcess::Running) {
            voxbee.kill();
            voxbee.waitForFinished(5000);
        }
    }

    QString log() const
    {
        return QString::fromUtf8(
            TestHelpers::readFile(TestEnvironment::home() + QStringLiteral("/.local/state/Voxbee/Voxbee.log")));
    }
    QString runStateMarker() const
    {
        return QString::fromUtf8(TestHelpers::readFile(
            TestEnvironment::home() + QStringLiteral("/.local/share/local.qmr.voxbee/diagnostics-run-state")));
    }

    QStringList visibleWindowsOfProgram() const
    {
        return run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                               QStringLiteral("--pid"), QString::number(voxbee.processId())})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString trayIcon() const { return trayIconOfProcess(voxbee.processId()); }

    // Opens the tray menu with a click and picks an entry with the keyboard.
    void chooseFromTrayMenu(const QStringList& keys)
    {
        QString icon;
        ASSERT_TRUE(TestHelpers::waitUntil([&] { return !(icon = trayIcon()).isEmpty(); }, 5000)) << "no tray icon";
        const QStringList before = visibleWindowsOfProgram();
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QStringLiteral("--window"), icon, QStringLiteral("5"), QStringLiteral("5"),
             QStringLiteral("click"), QStringLiteral("1")});
        // The menu is a new window of the program; on a busy machine it can
        // take a while to map, and keys sent before it is there are lost.
        ASSERT_TRUE(TestHelpers::waitUntil(
            [&] {
                const QStringList now = visibleWindowsOfProgram();
                for (const QString& id : now) {
                    if (!before.contains(id)) return true;
                }
                return false;
            },
            5000))
            << "the tray menu did not open";
        TestHelpers::waitUntil([] { return false; }, 100);
        // Away from the menu, so that only the keys choose.
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("1500"), QStringLiteral("950")});
        TestHelpers::waitUntil([] { return false; }, 200);
        run(QStringLiteral("xdotool"),
            QStringList{QStringLiteral("key")} + keys + QStringList{QStringLiteral("Return")});
    }

    QLockFile inputLock{QStringLiteral("/tmp/voxbee-x11-input") + qEnvironmentVariable("DISPLAY") +
                        QStringLiteral(".lock")};
    QProcess voxbee;
};

TEST_F(ShellTest, LaunchLogsInOrderAndShowsTheLoginWindowWhenSignedOut)
{
    const QStringList expected{QStringLiteral("] 柚柚 1.2.3 启动\n"), QStringLiteral("] 启动完成，准备显示窗口\n"),
                               QStringLiteral("] 全局快捷键：Control + Option + 空格\n"),
                               QStringLiteral("] 窗口已请求显示\n")};
    const QString text = log();
    qsizetype at = -1;
    for (const QString& line : expected) {
        const qsizetype found = text.indexOf(line);
        ASSERT_GT(found, at) << line.toStdString() << " missing or out of order in\n" << text.toStdString();
        at = found;
    }
    EXPECT_TRUE(text.startsWith(QStringLiteral("["))) << "the log was not emptied at launch";
    EXPECT_FALSE(visibleWindowsNamed(QStringLiteral("^登录柚柚$")).isEmpty());
    EXPECT_EQ(runStateMarker(), QStringLiteral("running"));
}

TEST_F(ShellTest, TheGlobalHotKeyTogglesTheAssistantFromAnywhere)
{
    ASSERT_FALSE(log().contains(QStringLiteral("还没有登录账号")));
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+space")});
    // Signed out: the turn asks for a login.
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return log().contains(QStringLiteral("还没有登录账号")); }, 5000))
        << log().toStdString();
    EXPECT_FALSE(visibleWindowsNamed(QStringLiteral("^登录柚柚$")).isEmpty());
}

TEST_F(ShellTest, TrayMenuOpensWindowsSurvivesClosingThemAndQuitsCleanly)
{
    if (qEnvironmentVariable("VOXBEE_TRAY_HOST") != QLatin1String("1")) GTEST_SKIP() << "no tray host in this session";

    // The third entry: 快捷键闯关.
    chooseFromTrayMenu({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down")});
    ASSERT_TRUE(
        TestHelpers::waitUntil([] { return !visibleWindowsNamed(QStringLiteral("^快捷键闯关$")).isEmpty(); }, 5000));
    // The fourth: 帮助中心.
    chooseFromTrayMenu(
        {QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down")});
    ASSERT_TRUE(
        TestHelpers::waitUntil([] { return !visibleWindowsNamed(QStringLiteral("^帮助中心$")).isEmpty(); }, 5000));

    // Closing every window leaves the program in the tray.
    const QStringList windows =
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--pid"), QString::number(voxbee.processId())})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(windows.size(), 3);
    const QString icon = trayIcon();
    for (const QString& window : windows) {
        // The tray icon is a window of ours too; it stays.
        if (window.toULongLong() == icon.toULongLong(nullptr, 16)) continue;
        run(QStringLiteral("xdotool"), {QStringLiteral("windowclose"), window});
    }
    EXPECT_TRUE(visibleWindowsNamed(QStringLiteral("^(登录柚柚|快捷键闯关|帮助中心)$")).isEmpty());
    EXPECT_FALSE(voxbee.waitForFinished(1500));
    EXPECT_EQ(voxbee.state(), QProcess::Running);

    // The last entry, 退出, ends it and marks a clean exit.
    chooseFromTrayMenu({QStringLiteral("Up")});
    ASSERT_TRUE(voxbee.waitForFinished(10000));
    EXPECT_EQ(voxbee.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(voxbee.exitCode(), 0);
    EXPECT_EQ(runStateMarker(), QStringLiteral("clean_exit"));
}

} // namespace
