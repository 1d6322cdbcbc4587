#include "support/TestEnvironment.h"
#include "support/TestHelpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    int status = -1;
    QString out;
};

// `home`, when given, becomes the program's home and XDG folders.
Outcome runVoxbee(const QStringList& arguments, const QString& workingDirectory, const QString& home = {})
{
    QProcess voxbee;
    voxbee.setWorkingDirectory(workingDirectory);
    if (!home.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
        voxbee.setProcessEnvironment(env);
    }
    voxbee.start(TestHelpers::binary(QStringLiteral("voxbee")), arguments);
    if (!voxbee.waitForFinished(60000)) return {};
    return {voxbee.exitCode(), QString::fromUtf8(voxbee.readAllStandardOutput())};
}

// Width and height from a PNG file's header, or (0, 0) when it is not one.
QSize pngSize(const QString& path)
{
    const QByteArray data = TestHelpers::readFile(path);
    if (data.size() < 24 || !data.startsWith("\x89PNG\r\n\x1a\n") || data.mid(12, 4) != "IHDR") return {};
    return {int(qFromBigEndian<quint32>(data.constData() + 16)), int(qFromBigEndian<quint32>(data.constData() + 20))};
}

TEST(ScreenshotTest, RendersBothWindowsAtDoubleScale)
{
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    const QString out = dir.filePath(QStringLiteral("shots/docs")); // intermediate folders are created
    const Outcome run = runVoxbee({QStringLiteral("--render-screenshots"), out}, dir.path(), home);

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, QStringLiteral("截图完成：") + out + QLatin1Char('\n'));
    // The main window is 660 points wide, the challenge window 880 × 560 plus
    // its top bar, both drawn at two pixels per point.
    const QSize main = pngSize(out + QStringLiteral("/main-window.png"));
    EXPECT_EQ(main.width(), 1320) << run.out.toStdString();
    EXPECT_GT(main.height(), 1360);
    const QSize challenge = pngSize(out + QStringLiteral("/challenge-window.png"));
    EXPECT_EQ(challenge.width(), 1760) << run.out.toStdString();
    EXPECT_GE(challenge.height(), 1120);

    // Sample contents only: neither the user's settings nor a practice folder
    // on the Desktop are written.
    EXPECT_FALSE(QFile::exists(home + QStringLiteral("/.config/local.qmr/voxbee.conf")));
    EXPECT_FALSE(QFile::exists(home + QStringLiteral("/Desktop")));
    EXPECT_FALSE(QFile::exists(home + QStringLiteral("/Documents")));
}

TEST(ScreenshotTest, WithoutADirectoryItPrintsUsageAndCreatesNothing)
{
    QTemporaryDir dir;
    const Outcome run = runVoxbee({QStringLiteral("--render-screenshots")}, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, QStringLiteral("用法：Voxbee --render-screenshots <输出目录>\n"));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
}

TEST(ScreenshotTest, AnUncreatableDirectoryFailsWithItsPath)
{
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("a-file"));
    ASSERT_TRUE(TestHelpers::writeFile(blocker, "x"));
    const QString out = blocker + QStringLiteral("/shots");
    const Outcome run = runVoxbee({QStringLiteral("--render-screenshots"), out}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, QStringLiteral("截图失败：无法创建输出目录 ") + out + QLatin1Char('\n'));
}

} // namespace
