#include "support/DesktopDriver.h"
#include "support/TestEnvironment.h"
#include "support/TestHelpers.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

TEST(StartupTest, NormalStartKeepsRunningAndLogsItsStart)
{
    if (!TestHelpers::haveHeadlessSession()) GTEST_SKIP() << "needs the headless session of make test";
    // Its window takes the focus from whatever another test is typing into.
    DesktopDriver desktop;
    ASSERT_TRUE(desktop.takeTurn());
    QProcess voxbee;
    voxbee.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    voxbee.start(TestHelpers::binary(QStringLiteral("voxbee")), {QStringLiteral("--some-unknown-switch")});
    ASSERT_TRUE(voxbee.waitForStarted(5000));
    // Still running well after start-up: it lives in the tray, not in a window.
    EXPECT_FALSE(voxbee.waitForFinished(2500)) << "exited with " << voxbee.exitCode();
    EXPECT_EQ(voxbee.state(), QProcess::Running);

    const QByteArray log =
        TestHelpers::readFile(TestEnvironment::home() + QStringLiteral("/.local/state/Voxbee/Voxbee.log"));
    EXPECT_TRUE(log.contains("] 柚柚 1.2.3 启动\n")) << log.toStdString();

    voxbee.terminate();
    EXPECT_TRUE(voxbee.waitForFinished(5000));
}

TEST(StartupTest, WithTwoSwitchesTheEarlierInTheTableRuns)
{
    QProcess voxbee;
    voxbee.start(TestHelpers::binary(QStringLiteral("voxbee")),
                 {QStringLiteral("--software-update-self-test"), QStringLiteral("--diagnostics-self-test")});
    ASSERT_TRUE(voxbee.waitForFinished(30000));
    const QString out = QString::fromUtf8(voxbee.readAllStandardOutput());
    // Whatever the chosen mode prints, the later switch's mode never runs.
    EXPECT_FALSE(out.contains(QStringLiteral("--software-update-self-test"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("软件更新自检"))) << out.toStdString();
}

} // namespace
