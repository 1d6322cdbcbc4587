#include "support/TestEnvironment.h"
#include "support/TestHelpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSize>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    int status = -1;
    QString out;
};

Outcome runVoxbee(const QStringList& arguments, const QString& workingDirectory)
{
    QProcess voxbee;
    voxbee.setWorkingDirectory(workingDirectory);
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

TEST(ScreenshotTest, RendersTheMainWindowAtDoubleScale)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("shots/docs")); // intermediate folders are created
    const Outcome run = runVoxbee({QStringLiteral("--render-screenshots"), out}, dir.path());

    const QSize size = pngSize(out + QStringLiteral("/main-window.png"));
    // The window is 660 points wide, drawn at two pixels per point.
    EXPECT_EQ(size.width(), 1320) << run.out.toStdString();
    EXPECT_GT(size.height(), 1360);

    // Success is claimed only when every image was written.
    const bool challengeWritten = QFile::exists(out + QStringLiteral("/challenge-window.png"));
    if (challengeWritten) {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, QStringLiteral("截图完成：") + out + QLatin1Char('\n'));
    } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, QStringLiteral("截图失败：闯关窗口\n"));
    }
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
