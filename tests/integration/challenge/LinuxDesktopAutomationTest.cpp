// The Linux automation with stand-in applications (small scripts that record
// their arguments and stay running like a window would), so the process
// tracking is checked without a display.
#include "platform/linux/LinuxDesktopAutomation.h"
#include "core/AppLog.h"
#include "support/TestEnvironment.h"
#include "support/TestHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

bool alive(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0;
}

class LinuxDesktopAutomationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bin = dir("stand-in-bin");
        log = dir("stand-in-log") + "/launches.txt";
        QFile::remove(log);
        script(bin + "/stand-in-fm");
        script(bin + "/stand-in-editor");
    }
    QString dir(const QString& name)
    {
        const QString path = TestEnvironment::home() + "/" + name;
        QDir().mkpath(path);
        return path;
    }
    void script(const QString& path)
    {
        // Records its arguments, then waits like an open window until ended.
        ASSERT_TRUE(TestHelpers::writeFile(path, "#!/bin/sh\nprintf '%s\\n' \"$(basename \"$0\") $*\" >> '" +
                                                     log.toUtf8() + "'\nexec sleep 300\n"));
        QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    LinuxDesktopAutomation::Application app(const QString& program)
    {
        DesktopEntry entry;
        entry.name = program;
        entry.exec = bin + "/" + program + " %f";
        return {program, entry};
    }
    QStringList launches() const
    {
        return QString::fromUtf8(TestHelpers::readFile(log)).split('\n', Qt::SkipEmptyParts);
    }

    QString bin;
    QString log;
};

TEST_F(LinuxDesktopAutomationTest, windowsAreTrackedReusedAndClosed)
{
    LinuxDesktopAutomation automation(app("stand-in-fm"), app("stand-in-editor"));
    const auto first = automation.revealFolder("/tmp/甲", std::nullopt);
    ASSERT_TRUE(first) << first.error().toStdString();
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return launches().size() == 1; }));
    const qint64 firstPid = automation.runningProcessIDs().value(0);

    // The same folder again: the window stays as it is.
    EXPECT_EQ(automation.revealFolder("/tmp/甲", first.value()).value(), first.value());
    EXPECT_EQ(automation.runningProcessIDs(), QList<qint64>{firstPid});

    // Another folder in the reused window: same id, the old process is gone.
    const auto reused = automation.revealFolder("/tmp/乙", first.value());
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused.value(), first.value());
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return launches().size() == 2; }));
    EXPECT_EQ(launches(), (QStringList{"stand-in-fm /tmp/甲", "stand-in-fm /tmp/乙"}));
    EXPECT_FALSE(alive(firstPid));

    const auto second = automation.openFolderWindow("/tmp/丙");
    ASSERT_TRUE(second);
    EXPECT_NE(second.value(), first.value());
    ASSERT_EQ(automation.runningProcessIDs().size(), 2);

    const QList<qint64> pids = automation.runningProcessIDs();
    EXPECT_TRUE(automation.closeFolderWindows({first.value(), second.value(), 999}));
    EXPECT_TRUE(automation.runningProcessIDs().isEmpty());
    for (qint64 pid : pids)
        EXPECT_FALSE(alive(pid));

    // A closed id is not reused: a new window comes up.
    const auto fresh = automation.revealFolder("/tmp/甲", first.value());
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh.value(), first.value());
}

TEST_F(LinuxDesktopAutomationTest, documentsCloseByExactPath)
{
    LinuxDesktopAutomation automation(app("stand-in-fm"), app("stand-in-editor"));
    EXPECT_FALSE(automation.isTextEditorRunning());
    ASSERT_TRUE(automation.openTextDocument("/tmp/课/A.txt"));
    ASSERT_TRUE(automation.openTextDocument("/tmp/课/B.txt"));
    EXPECT_TRUE(automation.isTextEditorRunning());
    ASSERT_EQ(automation.runningProcessIDs().size(), 2);

    EXPECT_TRUE(automation.closeTextDocuments({"/tmp/课/a.txt", "/tmp/课/A.txt"}));
    EXPECT_EQ(automation.runningProcessIDs().size(), 1);
    EXPECT_TRUE(automation.isTextEditorRunning());
    EXPECT_TRUE(automation.closeTextDocuments({"/tmp/课/B.txt"}));
    EXPECT_FALSE(automation.isTextEditorRunning());
}

// An editor that hands the document to a running instance and exits: the
// window cannot be closed by us, and the log says so.
TEST_F(LinuxDesktopAutomationTest, handOffToARunningInstanceIsLogged)
{
    ASSERT_TRUE(TestHelpers::writeFile(bin + "/hand-off-editor", "#!/bin/sh\nexit 0\n"));
    QFile(bin + "/hand-off-editor").setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString logFile = dir("log") + "/Voxbee.log";
    AppLog::setLogFilePath(logFile);
    AppLog::setMirrorToStandardError(false);
    LinuxDesktopAutomation automation(std::nullopt, app("hand-off-editor"));
    ASSERT_TRUE(automation.openTextDocument("/tmp/课/A.txt"));
    EXPECT_TRUE(TestHelpers::waitUntil([&] {
        return QString::fromUtf8(TestHelpers::readFile(logFile))
            .contains("闯关：hand-off-editor 把 /tmp/课/A.txt 交给了已在运行的程序，离开课程时无法自动关闭这个窗口");
    }));
    EXPECT_FALSE(automation.isTextEditorRunning());
    EXPECT_TRUE(automation.closeTextDocuments({"/tmp/课/A.txt"}));
    AppLog::setLogFilePath({});
}

TEST_F(LinuxDesktopAutomationTest, missingApplicationsAreReported)
{
    LinuxDesktopAutomation none(std::nullopt, std::nullopt);
    EXPECT_FALSE(none.hasTextEditor());
    EXPECT_FALSE(none.revealFolder("/tmp", std::nullopt));
    EXPECT_FALSE(none.openFolderWindow("/tmp"));
    EXPECT_FALSE(none.openTextDocument("/tmp/a.txt"));

    LinuxDesktopAutomation broken(app("no-such-program"), app("no-such-program"));
    const auto result = broken.openTextDocument("/tmp/a.txt");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().contains("无法启动"));
}

// The desktop's default for folders wins over the built-in list.
TEST_F(LinuxDesktopAutomationTest, xdgDefaultApplicationIsFound)
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    ASSERT_FALSE(config.isEmpty());
    ASSERT_TRUE(TestHelpers::writeFile(
        config + "/mimeapps.list",
        "[Default Applications]\ninode/directory=stand-in-fm.desktop\ntext/plain=stand-in-editor.desktop\n"));
    ASSERT_TRUE(TestHelpers::writeFile(data + "/applications/stand-in-fm.desktop",
                                       "[Desktop Entry]\nType=Application\nName=替身文件管理器\nExec=" + bin.toUtf8() +
                                           "/stand-in-fm --window %U\n"));
    ASSERT_TRUE(TestHelpers::writeFile(data + "/applications/stand-in-editor.desktop",
                                       "[Desktop Entry]\nType=Application\nName=替身编辑器\nExec=" + bin.toUtf8() +
                                           "/stand-in-editor %F\n"));
    const auto fm = LinuxDesktopAutomation::defaultFileManager();
    ASSERT_TRUE(fm);
    EXPECT_EQ(fm->name, "替身文件管理器");
    EXPECT_EQ(fm->entry.commandFor("/x"), (QStringList{bin + "/stand-in-fm", "--window", "/x"}));
    const auto editor = LinuxDesktopAutomation::defaultTextEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->name, "替身编辑器");

    // A terminal program as the default is passed over: it would need a
    // terminal window that cannot be closed with the lesson.
    ASSERT_TRUE(TestHelpers::writeFile(data + "/applications/vim-like.desktop",
                                       "[Desktop Entry]\nType=Application\nName=Vi\nExec=/bin/sh %F\nTerminal=true\n"));
    ASSERT_TRUE(
        TestHelpers::writeFile(config + "/mimeapps.list", "[Default Applications]\ntext/plain=vim-like.desktop\n"));
    const auto fallback = LinuxDesktopAutomation::defaultTextEditor();
    if (fallback) {
        EXPECT_NE(fallback->name, "Vi");
    }
    QFile::remove(config + "/mimeapps.list");
}

TEST_F(LinuxDesktopAutomationTest, trashIsTheFreedesktopTrash)
{
    LinuxDesktopAutomation automation(std::nullopt, std::nullopt);
    const QString folder = dir("Desktop/Mac快捷键闯关/第01课 复制文件");
    ASSERT_TRUE(TestHelpers::writeFile(folder + "/素材/报告.txt", "x"));
    ASSERT_TRUE(automation.moveToTrash(folder));
    EXPECT_FALSE(QFileInfo::exists(folder));
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash";
    EXPECT_TRUE(QFileInfo(trash + "/files/第01课 复制文件/素材/报告.txt").isFile());
    EXPECT_TRUE(QFileInfo(trash + "/info/第01课 复制文件.trashinfo").isFile());
    EXPECT_FALSE(automation.moveToTrash(folder));
}

} // namespace
