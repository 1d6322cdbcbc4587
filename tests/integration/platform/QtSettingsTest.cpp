#include "platform/linux/QtSettings.h"

#include "core/AppLog.h"
#include "support/TestEnvironment.h"
#include "support/TestHelpers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Values written by one instance must read back the same through a new one,
// i.e. after they went through the native file on disk.
TEST(QtSettingsTest, TypedValuesSurviveARestart)
{
    {
        QtSettings settings;
        settings.setInteger(QStringLiteral("globalHotkeyKeyCode"), 49);
        settings.setInteger(QStringLiteral("globalHotkeyModifiers"), qint64(0x1'0000'0000));
        settings.setBool(QStringLiteral("windowPinnedOnTop"), false);
        settings.setDouble(QStringLiteral("softwareUpdate.lastCheck"), 1767225600.25);
        settings.setString(QStringLiteral("challengeSandboxRootPath"), QStringLiteral("/home/李/桌面/Mac快捷键闯关"));
        settings.setIntegerArray(QStringLiteral("challengeLearnedLessonIDs"), {101, 102, 701});
        settings.setIntegerArray(QStringLiteral("challengeChallengedLessonIDs"), {205});
        settings.setIntegerArray(QStringLiteral("emptyIDs"), {});
    }
    QtSettings settings;
    EXPECT_EQ(settings.optionalInteger(QStringLiteral("globalHotkeyKeyCode")), 49);
    EXPECT_EQ(settings.optionalInteger(QStringLiteral("globalHotkeyModifiers")), qint64(0x1'0000'0000));
    EXPECT_EQ(settings.optionalBool(QStringLiteral("windowPinnedOnTop")), false);
    EXPECT_EQ(settings.optionalDouble(QStringLiteral("softwareUpdate.lastCheck")), 1767225600.25);
    EXPECT_EQ(settings.string(QStringLiteral("challengeSandboxRootPath")),
              QStringLiteral("/home/李/桌面/Mac快捷键闯关"));
    EXPECT_EQ(settings.integerArray(QStringLiteral("challengeLearnedLessonIDs")), (QList<qint64>{101, 102, 701}));
    EXPECT_EQ(settings.integerArray(QStringLiteral("challengeChallengedLessonIDs")), (QList<qint64>{205}));
    EXPECT_EQ(settings.integerArray(QStringLiteral("emptyIDs")).value_or(QList<qint64>{-1}), QList<qint64>{});
    EXPECT_EQ(settings.optionalInteger(QStringLiteral("missing")), std::nullopt);

    EXPECT_TRUE(QFile::exists(TestEnvironment::home() + QStringLiteral("/.config/local.qmr/voxbee.conf")));
}

TEST(QtSettingsTest, RemovedKeysReadAsMissingAfterARestart)
{
    {
        QtSettings settings;
        settings.setInteger(QStringLiteral("recognizerProvider"), 1);
        settings.remove(QStringLiteral("recognizerProvider"));
    }
    EXPECT_FALSE(QtSettings().contains(QStringLiteral("recognizerProvider")));
}

TEST(QtSettingsTest, SeparateDomainsDoNotShareValues)
{
    QtSettings standard;
    QtSettings selfTest(QStringLiteral("local.qmr"), QStringLiteral("voxbee-self-test"));
    selfTest.setString(QStringLiteral("clientDiagnostics.installId"), QStringLiteral("abc"));
    EXPECT_FALSE(standard.contains(QStringLiteral("clientDiagnostics.installId")));
}

// A write that cannot reach the disk is reported and logged; the value is
// kept and written with the next write once the disk takes it again.
TEST(QtSettingsTest, FailedWritesAreLoggedAndWrittenLater)
{
    const QString folder = TestEnvironment::home() + QStringLiteral("/settings-failure");
    QDir().mkpath(folder);
    const QString logPath = folder + QStringLiteral("/voxbee.log");
    AppLog::setLogFilePath(logPath);
    // The settings folder is taken by a plain file: nothing can be written below it.
    const QString blocker = folder + QStringLiteral("/blocked");
    ASSERT_TRUE(TestHelpers::writeFile(blocker, "not a folder"));
    const QString iniPath = blocker + QStringLiteral("/voxbee.conf");

    QtSettings settings(iniPath);
    settings.setIntegerArray(QStringLiteral("challengeLearnedLessonIDs"), {101, 102});
    EXPECT_FALSE(settings.sync());
    EXPECT_EQ(settings.integerArray(QStringLiteral("challengeLearnedLessonIDs")), (QList<qint64>{101, 102}));
    const QString log = QString::fromUtf8(TestHelpers::readFile(logPath));
    EXPECT_TRUE(log.contains(QStringLiteral("设置没有写入磁盘（无法写入文件）：challengeLearnedLessonIDs，") + iniPath))
        << log.toStdString();

    // Further failures of the same stretch are kept, not logged again.
    settings.setInteger(QStringLiteral("challengeMode"), 1);
    settings.remove(QStringLiteral("challengeLearnedLessonIDs"));
    settings.setIntegerArray(QStringLiteral("challengeLearnedLessonIDs"), {101, 102});
    EXPECT_EQ(QString::fromUtf8(TestHelpers::readFile(logPath)).count(QStringLiteral("设置没有写入磁盘")), 1);

    ASSERT_TRUE(QFile::remove(blocker));
    ASSERT_TRUE(QDir().mkpath(blocker));
    EXPECT_TRUE(settings.sync());
    EXPECT_TRUE(
        QString::fromUtf8(TestHelpers::readFile(logPath)).contains(QStringLiteral("设置已重新写入磁盘：") + iniPath));
    const QtSettings reread(iniPath);
    EXPECT_EQ(reread.integerArray(QStringLiteral("challengeLearnedLessonIDs")), (QList<qint64>{101, 102}));
    EXPECT_EQ(reread.optionalInteger(QStringLiteral("challengeMode")), 1);
    AppLog::setLogFilePath(QString());
}

// QSettings keeps some values in QDataStream's form and trusts the counts
// they state; a damaged one (a list claiming two billion entries) would ask
// for gigabytes when the file is opened. Such values are dropped from the file
// first; every other byte stays, the program's own such values included.
TEST(QtSettingsTest, DamagedSerializedValuesAreDroppedBeforeTheFileIsRead)
{
    const QString folder = TestEnvironment::home() + QStringLiteral("/damaged-settings");
    QDir().mkpath(folder);
    const QString logPath = folder + QStringLiteral("/voxbee.log");
    AppLog::setLogFilePath(logPath);
    struct Case {
        const char* name;
        QByteArray file;
        QByteArray after;
    };
    const QByteArray list = QByteArrayLiteral("@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff\\0\\0\\0\\x4)");
    const Case cases[] = {
        {"a list", "challengeMode=1\nbig=" + list + "\nrecognizerProvider=2\n",
         "challengeMode=1\nrecognizerProvider=2\n"},
        {"quoted, with CR LF, in a section", "challengeMode=1\r\n[group]\r\nbig=\"" + list + "\"\r\nx=2\r\n",
         "challengeMode=1\r\n[group]\r\nx=2\r\n"},
        {"continued on the next line", "big=@Variant(\\0\\0\\0\\t\\\n\\x7f\\xff\\xff\\xff)\nchallengeMode=1\nx=2",
         "challengeMode=1\nx=2"},
        {"the second of a list", "big=1, " + list + "\nchallengeMode=1\n", "challengeMode=1\n"},
        {"a type the program never stores (a bit array)",
         "big=@Variant(\\0\\0\\0\\r\\x7f\\xff\\xff\\xff)\nchallengeMode=1\n", "challengeMode=1\n"},
        {"an escape inside the marker", "big=@Varian\\xt(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\nchallengeMode=1\n",
         "challengeMode=1\n"},
        {"the marker's \"@\" escaped", "big=\\x40Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\nchallengeMode=1\n",
         "challengeMode=1\n"},
        {"a string in a list",
         "big=@Variant(\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\n\\x7f\\xff\\xff\\xf0\\0x)\nchallengeMode=1\n",
         "challengeMode=1\n"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + QStringLiteral("/voxbee-%1.conf").arg(++round);
        ASSERT_TRUE(TestHelpers::writeFile(path, c.file));
        const QtSettings settings(path);
        EXPECT_EQ(settings.optionalInteger(QStringLiteral("challengeMode")), 1);
        EXPECT_EQ(settings.value(QStringLiteral("big")), QVariant());
        EXPECT_EQ(TestHelpers::readFile(path), c.after);
    }
    EXPECT_TRUE(QString::fromUtf8(TestHelpers::readFile(logPath))
                    .contains(QStringLiteral("设置文件里有无法读取的值，已删除：big（") + folder));

    // What the program writes in that form reads back, and the file is left alone.
    const QString path = folder + QStringLiteral("/own.conf");
    {
        QtSettings settings(path);
        settings.setIntegerArray(QStringLiteral("challengeLearnedLessonIDs"), {101});
        settings.setIntegerArray(QStringLiteral("challengeChallengedLessonIDs"), {-1});
        settings.setIntegerArray(QStringLiteral("emptyIDs"), {});
        settings.setString(QStringLiteral("challengeSandboxRootPath"), QStringLiteral("@Variant(/家/桌面)"));
    }
    const QByteArray written = TestHelpers::readFile(path);
    ASSERT_TRUE(written.contains("@Variant(")) << written.toStdString();
    const QtSettings reread(path);
    EXPECT_EQ(reread.integerArray(QStringLiteral("challengeLearnedLessonIDs")), (QList<qint64>{101}));
    EXPECT_EQ(reread.integerArray(QStringLiteral("challengeChallengedLessonIDs")), (QList<qint64>{-1}));
    EXPECT_EQ(reread.integerArray(QStringLiteral("emptyIDs")), QList<qint64>{});
    EXPECT_EQ(reread.string(QStringLiteral("challengeSandboxRootPath")), QStringLiteral("@Variant(/家/桌面)"));
    EXPECT_EQ(TestHelpers::readFile(path), written);
    EXPECT_EQ(QString::fromUtf8(TestHelpers::readFile(logPath)).count(QStringLiteral("已删除")), int(std::size(cases)));
    AppLog::setLogFilePath(QString());
}

} // namespace
