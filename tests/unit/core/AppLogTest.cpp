#include "core/AppLog.h"

#include "support/TestEnvironment.h"
#include "support/TestHelpers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

const QDateTime kMorning(QDate(2026, 3, 2), QTime(9, 41, 7, 318));

class AppLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("Voxbee.log"));
        AppLog::setLogFilePath(m_path);
        AppLog::setMirrorToStandardError(false);
    }
    void TearDown() override
    {
        AppLog::setClock({});
        AppLog::setLogFilePath(QString());
        AppLog::setMirrorToStandardError(true);
    }
    QByteArray content() const { return TestHelpers::readFile(m_path); }

    QTemporaryDir m_dir;
    QString m_path;
};

TEST_F(AppLogTest, FirstLineCreatesTheFileHoldingExactlyThatLine)
{
    ASSERT_FALSE(QFile::exists(m_path));
    AppLog::setClock([] { return kMorning; });
    AppLog::log(QStringLiteral("柚柚 1.2.3 启动"));
    EXPECT_EQ(content(), QByteArray("[09:41:07.318] 柚柚 1.2.3 启动\n"));
}

TEST_F(AppLogTest, LinesAppendInOrderAndKeepEmbeddedLineBreaks)
{
    AppLog::setClock([] { return kMorning; });
    AppLog::log(QStringLiteral("一"));
    AppLog::log(QStringLiteral("二\n三"));
    EXPECT_EQ(content(), QByteArray("[09:41:07.318] 一\n[09:41:07.318] 二\n三\n"));
}

TEST_F(AppLogTest, TimeStampIsTwentyFourHourWithMilliseconds)
{
    const QDateTime evening(QDate(2026, 3, 2), QTime(21, 5, 9, 7));
    EXPECT_EQ(AppLog::formatLine(evening, QStringLiteral("x")), QByteArray("[21:05:09.007] x\n"));
}

TEST_F(AppLogTest, EmptyingAtLaunchLeavesOnlyTheNewRun)
{
    AppLog::log(QStringLiteral("上一次运行"));
    AppLog::log(QStringLiteral("上一次运行的第二行"));
    AppLog::emptyLogFile();
    EXPECT_TRUE(QFile::exists(m_path));
    EXPECT_TRUE(content().isEmpty());
    AppLog::setClock([] { return kMorning; });
    AppLog::log(QStringLiteral("柚柚 1.2.3 启动"));
    EXPECT_EQ(content(), QByteArray("[09:41:07.318] 柚柚 1.2.3 启动\n"));
}

TEST_F(AppLogTest, TwoThreadsNeverMixALine)
{
    constexpr int kLines = 400;
    const QString padding(200, QLatin1Char('x'));
    auto writer = [&](QChar tag) {
        for (int i = 0; i < kLines; ++i)
            AppLog::log(QStringLiteral("%1-%2-%3").arg(tag).arg(i).arg(padding));
    };
    std::thread a(writer, QLatin1Char('A'));
    std::thread b(writer, QLatin1Char('B'));
    a.join();
    b.join();

    const QStringList lines = QString::fromUtf8(content()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2 * kLines);
    const QRegularExpression shape(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] ([AB])-(\\d+)-x{200}$"));
    int next[2] = {0, 0};
    for (const QString& line : lines) {
        const auto m = shape.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const int who = m.captured(1) == QLatin1String("A") ? 0 : 1;
        // Each writer's lines appear in the order it wrote them.
        EXPECT_EQ(m.captured(2).toInt(), next[who]++);
    }
}

TEST_F(AppLogTest, TimingWithoutMomentHasNoSuffix)
{
    AppLog::setClock([] { return kMorning; });
    AppLog::timing(QStringLiteral("开始请求"));
    EXPECT_EQ(content(), QByteArray("[09:41:07.318] 时间点：开始请求\n"));
}

TEST_F(AppLogTest, TimingMeasuresFromTheMomentWithTwoDecimals)
{
    struct Case {
        qint64 elapsedMs;
        const char* expected;
    };
    const Case cases[] = {
        {1234, "时间点：首字到达，识别完成起 1.23 秒"},
        {0, "时间点：首字到达，识别完成起 0.00 秒"},
        {12500, "时间点：首字到达，识别完成起 12.50 秒"},
        {61999, "时间点：首字到达，识别完成起 62.00 秒"},
    };
    for (const Case& c : cases) {
        AppLog::emptyLogFile();
        AppLog::setClock([] { return kMorning; });
        AppLog::timing(QStringLiteral("首字到达"), kMorning.addMSecs(-c.elapsedMs));
        EXPECT_EQ(content(), QByteArray("[09:41:07.318] ") + c.expected + "\n") << c.elapsedMs;
    }
}

TEST_F(AppLogTest, UnwritableLocationNeverReachesTheCaller)
{
    AppLog::setLogFilePath(QStringLiteral("/proc/voxbee-cannot-exist/Voxbee.log"));
    AppLog::log(QStringLiteral("只写到标准错误"));
    AppLog::emptyLogFile();
    // The log keeps working once its file can be written again.
    AppLog::setLogFilePath(m_path);
    AppLog::setClock([] { return kMorning; });
    AppLog::log(QStringLiteral("恢复"));
    EXPECT_EQ(content(), QByteArray("[09:41:07.318] 恢复\n"));
}

TEST_F(AppLogTest, DefaultLocationIsTheStateFolderAndIsCreated)
{
    AppLog::setLogFilePath(QString());
    const QString expected = TestEnvironment::home() + QStringLiteral("/.local/state/Voxbee/Voxbee.log");
    QDir(TestEnvironment::home() + QStringLiteral("/.local/state/Voxbee")).removeRecursively();
    EXPECT_EQ(AppLog::logFilePath(), expected);
    EXPECT_TRUE(QFileInfo(expected).absoluteDir().exists());
    AppLog::log(QStringLiteral("默认位置"));
    EXPECT_TRUE(TestHelpers::readFile(expected).endsWith("默认位置\n"));
}

} // namespace

namespace {

TEST(AppLogPrivacyTest, EmailKeepsOnlyTheFirstCharacterOfItsLocalPart)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("me@example.com"), QStringLiteral("m***@example.com")},
        {QStringLiteral(" someone.long@mail.example.org "), QStringLiteral("s***@mail.example.org")},
        {QStringLiteral("张三@例子.中国"), QStringLiteral("张***@例子.中国")},
        {QStringLiteral("😀x@example.com"), QStringLiteral("😀***@example.com")},
        {QStringLiteral("@example.com"), QStringLiteral("***@example.com")},
        {QStringLiteral("not-an-address"), QStringLiteral("n***")},
        {QString(), QString()},
    };
    for (const auto& [email, expected] : cases)
        EXPECT_EQ(AppLog::maskedEmail(email), expected) << email.toStdString();
}

TEST_F(AppLogTest, LogFileIsOwnerOnlyAndFileWritingCanBeTurnedOff)
{
    AppLog::log(QStringLiteral("第一行"));
    const auto others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    EXPECT_EQ(QFile::permissions(m_path) & others, QFileDevice::Permissions());

    // A log left readable by an older version is closed at the next start.
    QFile::setPermissions(m_path, QFile::permissions(m_path) | QFileDevice::ReadOther);
    AppLog::emptyLogFile();
    EXPECT_EQ(QFile::permissions(m_path) & others, QFileDevice::Permissions());

    AppLog::setFileEnabled(false);
    AppLog::log(QStringLiteral("不该写进文件"));
    AppLog::setFileEnabled(true);
    EXPECT_TRUE(content().isEmpty());
}

} // namespace
