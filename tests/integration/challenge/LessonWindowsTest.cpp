// A lesson's windows with the real file manager and text editor of this
// machine, under the headless X session: leaving the lesson closes them and
// discards what the learner typed but did not save.
#include "challenge/ChallengeController.h"
#include "challenge/SandboxLessonCatalog.h"
#include "challenge/SandboxManager.h"
#include "platform/linux/LinuxDesktopAutomation.h"
#include "platform/testing/FakeAlertPresenter.h"
#include "platform/testing/FakePaths.h"
#include "platform/testing/MemorySettings.h"
#include "platform/testing/VirtualClock.h"
#include "support/TestEnvironment.h"
#include "support/TestHelpers.h"
#include "unit/challenge/ChallengeTestDoubles.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

QString run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(5000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Titles of the visible top-level windows: id -> title.
QMap<QString, QString> windowTitles()
{
    QMap<QString, QString> titles;
    const QStringList ids = run("xdotool", {"search", "--onlyvisible", "--name", "."}).split('\n', Qt::SkipEmptyParts);
    for (const QString& id : ids)
        titles.insert(id, run("xdotool", {"getwindowname", id}));
    return titles;
}

QString windowWithTitle(const QString& part)
{
    const auto titles = windowTitles();
    for (auto it = titles.begin(); it != titles.end(); ++it) {
        if (it.value().contains(part)) return it.key();
    }
    return {};
}

TEST(LessonWindows, selectingAnotherLessonClosesWindowsWithoutSaving)
{
    if (!TestHelpers::haveHeadlessSession()) GTEST_SKIP() << "needs the headless X session (scripts/headless-run)";
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is missing";
    // Xfe greets root with a warning box first; the test machine runs as root.
    TestHelpers::writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + "/xfe/xferc", "[OPTIONS]\nroot_warn=0\n");

    auto automation = std::make_shared<LinuxDesktopAutomation>();
    if (!automation->fileManager() || !automation->textEditor()) {
        GTEST_SKIP() << "no graphical file manager or text editor installed (scripts/bootstrap installs xfe)";
    }
    auto paths = std::make_shared<FakePaths>(TestEnvironment::home());
    auto settings = std::make_shared<MemorySettings>();
    auto clock = VirtualClock::create();
    auto sandbox = std::make_shared<SandboxManager>(automation, settings, paths);
    ASSERT_TRUE(sandbox->isAvailable());
    auto panel = std::make_shared<FakeChallengePanel>();
    ChallengeController controller(settings, clock, clock->mainQueue(), sandbox, panel,
                                   std::make_shared<FakeChallengeReader>(), std::make_shared<FakeAlertPresenter>());

    // Unit 4, lesson 4: the lesson folder and two documents.
    controller.selectUnit(3);
    controller.selectLesson(3);
    ASSERT_EQ(controller.selectedLesson().id, 404);
    controller.startSelectedLesson();
    EXPECT_FALSE(controller.statusText().contains("自动准备练习窗口失败")) << controller.statusText().toStdString();
    const QString folder = *sandbox->rootURL() + "/单元4-04 调度中心";

    ASSERT_TRUE(TestHelpers::waitUntil(
        [&] { return !windowWithTitle("窗口练习 A.txt").isEmpty() && !windowWithTitle("窗口练习 B.txt").isEmpty(); },
        15000))
        << "documents did not open; windows: " << QStringList(windowTitles().values()).join(" | ").toStdString();
    ASSERT_EQ(automation->runningProcessIDs().size(), 3);

    // Type into document A without saving; the title shows the change.
    const QString editorWindow = windowWithTitle("窗口练习 A.txt");
    const QString titleBefore = windowTitles().value(editorWindow);
    // Without a window manager the keyboard focus has to be set by hand.
    run("xdotool", {"windowfocus", "--sync", editorWindow});
    run("xdotool", {"type", "UNSAVED"});
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return windowTitles().value(editorWindow) != titleBefore; }, 5000))
        << "the edit did not reach the editor";

    const QList<qint64> pids = automation->runningProcessIDs();
    panel->onSelectLesson(0); // the learner picks another lesson in the window

    EXPECT_TRUE(automation->runningProcessIDs().isEmpty());
    EXPECT_TRUE(TestHelpers::waitUntil(
        [&] { return windowWithTitle("窗口练习 A.txt").isEmpty() && windowWithTitle("窗口练习 B.txt").isEmpty(); },
        5000));
    for (qint64 pid : pids)
        EXPECT_FALSE(QFileInfo::exists(QString("/proc/%1/cmdline").arg(pid))) << pid;
    EXPECT_EQ(TestHelpers::readFile(folder + "/窗口练习 A.txt"), QString("调度中心练习文稿 A。\n").toUtf8());
    EXPECT_EQ(TestHelpers::readFile(folder + "/窗口练习 B.txt"), QString("调度中心练习文稿 B。\n").toUtf8());
    EXPECT_FALSE(controller.activeLessonID());
}

} // namespace
