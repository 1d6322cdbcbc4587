#include "support/DesktopDriver.h"
#include "support/TestEnvironment.h"
#include "support/TestHelpers.h"
#include "support/TrayIcon.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

QStringList visibleWindowsNamed(const QString& pattern)
{
    return TestHelpers::runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                            QStringLiteral("--name"), pattern})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestHelpers::haveHeadlessSession()) GTEST_SKIP() << "needs the headless session of make test";
        ASSERT_TRUE(desktop.takeTurn());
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

    DesktopDriver::Result waitForLoginWindow() const
    {
        QString window;
        return DesktopDriver::waitForWindow(voxbee.processId(), QStringLiteral("登录柚柚"), &window);
    }

    QString trayIcon() const { return trayIconOfProcess(voxbee.processId()); }

    // The tray menu entry reached with `keys` shows the window `title`.
    DesktopDriver::Result openFromTrayMenu(const QStringList& keys, const QString& title)
    {
        return DesktopDriver::chooseFromTrayMenu(
            voxbee.processId(), keys,
            [&] { return !DesktopDriver::visibleWindows(voxbee.processId(), title).isEmpty(); }, title);
    }

    DesktopDriver desktop;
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
    // Requested is not yet mapped: on a busy machine the window comes a moment later.
    EXPECT_TRUE(waitForLoginWindow());
    EXPECT_EQ(runStateMarker(), QStringLiteral("running"));
}

TEST_F(ShellTest, TheGlobalHotKeyTogglesTheAssistantFromAnywhere)
{
    ASSERT_FALSE(log().contains(QStringLiteral("还没有登录账号")));
    // Signed out: the turn asks for a login.
    ASSERT_TRUE(DesktopDriver::step({
        QStringLiteral("hot key pressed"),
        [](int) {
            DesktopDriver::pressGlobal({QStringLiteral("ctrl+alt+space")});
            return ::testing::AssertionSuccess();
        },
        [&] { return log().contains(QStringLiteral("还没有登录账号")); },
        [&] { return log(); },
        2,
    }));
    EXPECT_TRUE(waitForLoginWindow());
}

TEST_F(ShellTest, TrayMenuOpensWindowsSurvivesClosingThemAndQuitsCleanly)
{
    if (qEnvironmentVariable("VOXBEE_TRAY_HOST") != QLatin1String("1")) GTEST_SKIP() << "no tray host in this session";

    // The third entry: 快捷键闯关.
    ASSERT_TRUE(openFromTrayMenu({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down")},
                                 QStringLiteral("快捷键闯关")));
    // The fourth: 帮助中心.
    ASSERT_TRUE(openFromTrayMenu(
        {QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down")},
        QStringLiteral("帮助中心")));

    // Closing every window leaves the program in the tray.
    const QStringList windows = DesktopDriver::visibleWindows(voxbee.processId());
    ASSERT_GE(windows.size(), 3);
    const QString icon = trayIcon();
    for (const QString& window : windows) {
        // The tray icon is a window of ours too; it stays.
        if (window.toULongLong() == icon.toULongLong(nullptr, 16)) continue;
        TestHelpers::runTool(QStringLiteral("xdotool"), {QStringLiteral("windowclose"), window});
    }
    EXPECT_TRUE(visibleWindowsNamed(QStringLiteral("^(登录柚柚|快捷键闯关|帮助中心)$")).isEmpty());
    EXPECT_FALSE(voxbee.waitForFinished(1500));
    EXPECT_EQ(voxbee.state(), QProcess::Running);

    // The last entry, 退出, ends it and marks a clean exit.
    ASSERT_TRUE(DesktopDriver::chooseFromTrayMenu(
        voxbee.processId(), {QStringLiteral("Up")}, [&] { return voxbee.state() == QProcess::NotRunning; },
        QStringLiteral("退出")));
    EXPECT_EQ(voxbee.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(voxbee.exitCode(), 0);
    EXPECT_EQ(runStateMarker(), QStringLiteral("clean_exit"));
}

} // namespace
