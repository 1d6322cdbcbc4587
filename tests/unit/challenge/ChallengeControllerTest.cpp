#include "challenge/ChallengeController.h"
#include "challenge/SandboxLessonCatalog.h"
#include "challenge/SandboxManager.h"
#include "ChallengeTestDoubles.h"
#include "core/AppLog.h"
#include "platform/testing/FakeAlertPresenter.h"
#include "platform/testing/FakeDesktopAutomation.h"
#include "platform/testing/FakePaths.h"
#include "platform/testing/MemorySettings.h"
#include "platform/testing/VirtualClock.h"
#include "support/TestHelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QVariantList ids(std::initializer_list<QVariant> values)
{
    return QVariantList(values);
}

QList<qint64> stored(const MemorySettings& settings, const QString& key)
{
    return settings.integerArray(key).value_or(QList<qint64>{});
}

class ChallengeControllerTest : public ::testing::Test {
protected:
    ChallengeController& make()
    {
        sandbox = std::make_shared<SandboxManager>(automation, settings, paths);
        controller =
            std::make_unique<ChallengeController>(settings, clock, clock->mainQueue(), sandbox, panel, reader, alerts);
        return *controller;
    }
    QString root() const { return paths->desktop() + "/Mac快捷键闯关"; }
    QString lessonFolder(int id) const { return root() + "/" + SandboxLessonCatalog::lesson(id)->folderName; }
    void selectLessonID(int id)
    {
        for (int u = 0; u < SandboxLessonCatalog::allUnits().size(); ++u) {
            const auto& lessons = SandboxLessonCatalog::allUnits()[u].lessons;
            for (int l = 0; l < lessons.size(); ++l) {
                if (lessons[l].id == id) {
                    controller->selectUnit(u);
                    controller->selectLesson(l);
                    return;
                }
            }
        }
        FAIL() << "no lesson " << id;
    }
    void allDone()
    {
        QVariantList all;
        for (const Lesson& lesson : SandboxLessonCatalog::allLessons())
            all.append(lesson.id);
        settings->setValue("challengeLearnedLessonIDs", all);
    }

    QTemporaryDir home;
    std::shared_ptr<FakePaths> paths = std::make_shared<FakePaths>(home.path());
    std::shared_ptr<MemorySettings> settings = std::make_shared<MemorySettings>();
    std::shared_ptr<VirtualClock> clock = VirtualClock::create();
    std::shared_ptr<FakeDesktopAutomation> automation = std::make_shared<FakeDesktopAutomation>();
    std::shared_ptr<FakeChallengePanel> panel = std::make_shared<FakeChallengePanel>();
    std::shared_ptr<FakeChallengeReader> reader = std::make_shared<FakeChallengeReader>();
    std::shared_ptr<FakeAlertPresenter> alerts = std::make_shared<FakeAlertPresenter>();
    std::shared_ptr<SandboxManager> sandbox;
    std::unique_ptr<ChallengeController> controller;
};

TEST_F(ChallengeControllerTest, challengeModePassCountsOnlyAsChallengedAtTheNextTick)
{
    settings->setInteger("challengeMode", 1);
    ChallengeController& c = make();
    ASSERT_EQ(c.selectedLesson().id, 101);
    c.startSelectedLesson();
    ASSERT_EQ(c.activeLessonID(), 101);
    ASSERT_TRUE(QFile::copy(lessonFolder(101) + "/素材/报告.txt", lessonFolder(101) + "/完成区/报告.txt"));

    clock->advance(0.39);
    EXPECT_EQ(c.activeLessonID(), 101);
    clock->advance(0.01);
    EXPECT_FALSE(c.activeLessonID());
    EXPECT_EQ(c.challengedLessonIDs(), QSet<int>{101});
    EXPECT_TRUE(c.learnedLessonIDs().isEmpty());
    EXPECT_EQ(stored(*settings, "challengeChallengedLessonIDs"), QList<qint64>{101});
    EXPECT_EQ(stored(*settings, "challengeLearnedLessonIDs"), QList<qint64>{});

    const ChallengePanelState& s = panel->last();
    EXPECT_EQ(s.units[0].lessons[0].title, "1.1  复制文件  ★");
    EXPECT_EQ(s.units[0].detail, "1/7");
    EXPECT_EQ(s.progressText, "学会 0/36 · 挑战 1/36");
    EXPECT_EQ(s.statusText, "通过！这一课的快捷键是：Command + C，再按 Command + V");
    EXPECT_TRUE(s.stepsText.has_value());
    EXPECT_EQ(s.startButtonTitle, "再练一遍");
    EXPECT_EQ(reader->spoken.last(), "挑战成功。Command + C，再按 Command + V。要继续就点下一课。");

    // Checking has stopped: nothing more happens.
    const auto renders = panel->states.size();
    clock->advance(5);
    EXPECT_EQ(panel->states.size(), renders);
}

TEST_F(ChallengeControllerTest, progressThatCannotBeWrittenIsLoggedKeptAndWrittenOnceStorageWorksAgain)
{
    const QString logPath = home.path() + "/voxbee.log";
    AppLog::setLogFilePath(logPath);
    auto logLines = [&] { return QString::fromUtf8(TestHelpers::readFile(logPath)); };
    const QString failed = QStringLiteral("闯关进度保存失败，已留在内存中，30 秒后重试");
    const QString saved = QStringLiteral("闯关进度已补存成功");
    auto written = [&](const QString& key) -> std::optional<QList<qint64>> {
        if (!settings->storage().contains(key)) return std::nullopt;
        QList<qint64> values;
        for (const QVariant& v : settings->storage().value(key).toList())
            values.append(v.toLongLong());
        return values;
    };

    settings->setInteger("challengeMode", 1);
    ChallengeController& c = make();
    settings->setWritesFail(true);
    c.startSelectedLesson();
    ASSERT_TRUE(QFile::copy(lessonFolder(101) + "/素材/报告.txt", lessonFolder(101) + "/完成区/报告.txt"));
    clock->advance(0.4);
    ASSERT_EQ(c.challengedLessonIDs(), QSet<int>{101});
    EXPECT_EQ(written("challengeChallengedLessonIDs"), std::nullopt);
    EXPECT_EQ(logLines().count(failed), 1);

    // Still failing: tried again, logged once per failure streak.
    clock->advance(ChallengeController::progressRetryInterval);
    EXPECT_EQ(written("challengeChallengedLessonIDs"), std::nullopt);
    EXPECT_EQ(logLines().count(failed), 1);

    settings->setWritesFail(false);
    clock->advance(ChallengeController::progressRetryInterval);
    EXPECT_EQ(written("challengeChallengedLessonIDs"), QList<qint64>{101});
    EXPECT_EQ(logLines().count(saved), 1);
    clock->advance(ChallengeController::progressRetryInterval * 3);
    EXPECT_EQ(logLines().count(saved), 1);

    // A failure the program quits on still gets its last attempt.
    settings->setWritesFail(true);
    c.resetProgress();
    settings->setWritesFail(false);
    controller.reset();
    EXPECT_EQ(written("challengeChallengedLessonIDs"), QList<qint64>{});
    AppLog::setLogFilePath(QString());
}

TEST_F(ChallengeControllerTest, learningModePassAndItsWords)
{
    ChallengeController& c = make();
    selectLessonID(104);
    c.startSelectedLesson();
    EXPECT_EQ(panel->last().startButtonTitle, "重新开始这一课");
    ASSERT_TRUE(QDir().rename(lessonFolder(104) + "/草稿.txt", lessonFolder(104) + "/正式稿.txt"));
    clock->advance(0.4);
    EXPECT_EQ(c.learnedLessonIDs(), QSet<int>{104});
    EXPECT_EQ(panel->last().units[0].lessons[3].title, "1.4  重命名文件  ✓");
    EXPECT_EQ(reader->spoken.last(), "过关了。Return。想检验一下，就切到挑战模式再试一遍。");
}

TEST_F(ChallengeControllerTest, olderKeysAreMergedAndRemovedAtTheNextSave)
{
    settings->setValue("challengeLearnedLessonIDs", ids({103}));
    settings->setValue("challengeLearnedLevelIDs", ids({101, 999, "abc"}));
    settings->setValue("challengeCompletedLevelIDs", ids({102}));
    settings->setValue("challengeChallengedLevelIDs", ids({201, 4242}));
    ChallengeController& c = make();
    EXPECT_EQ(c.learnedLessonIDs(), (QSet<int>{101, 102, 103}));
    EXPECT_EQ(c.challengedLessonIDs(), QSet<int>{201});
    EXPECT_EQ(c.selectedLesson().id, 104);
    EXPECT_TRUE(settings->contains("challengeLearnedLevelIDs")); // nothing saved yet

    c.startSelectedLesson();
    ASSERT_TRUE(QDir().rename(lessonFolder(104) + "/草稿.txt", lessonFolder(104) + "/正式稿.txt"));
    clock->advance(0.4);
    EXPECT_EQ(stored(*settings, "challengeLearnedLessonIDs"), (QList<qint64>{101, 102, 103, 104}));
    EXPECT_EQ(stored(*settings, "challengeChallengedLessonIDs"), QList<qint64>{201});
    for (const char* old : {"challengeLearnedLevelIDs", "challengeCompletedLevelIDs", "challengeChallengedLevelIDs"}) {
        EXPECT_FALSE(settings->contains(old)) << old;
    }
}

TEST_F(ChallengeControllerTest, completeButtonWorksOnlyForAStartedManualLesson)
{
    ChallengeController& c = make();
    selectLessonID(304);
    c.completeManualLesson();
    EXPECT_TRUE(c.learnedLessonIDs().isEmpty());
    EXPECT_FALSE(panel->last().isCompleteEnabled);

    selectLessonID(101);
    c.startSelectedLesson();
    c.completeManualLesson();
    EXPECT_TRUE(c.learnedLessonIDs().isEmpty());
    EXPECT_EQ(c.activeLessonID(), 101);

    selectLessonID(304);
    c.startSelectedLesson();
    EXPECT_TRUE(panel->last().isCompleteEnabled);
    EXPECT_EQ(
        panel->last().statusText,
        "素材已经布置好，照着做一遍。\n判定说明：本课需要自己确认完成。\n登录后可用增强语音读题，现在先用系统语音。");
    clock->advance(10); // a manual lesson is never polled into passing
    EXPECT_TRUE(c.learnedLessonIDs().isEmpty());
    c.completeManualLesson();
    EXPECT_EQ(c.learnedLessonIDs(), QSet<int>{304});
    EXPECT_EQ(panel->last().statusText, "已记录完成。这一课练习的是：Command + 1 / 2 / 3 / 4");
    EXPECT_EQ(reader->spoken.last(), "已记录完成。要继续就点下一课。");
}

TEST_F(ChallengeControllerTest, resetAsksOnlyWhenThereIsSomethingToReset)
{
    ChallengeController& c = make();
    c.resetProgress();
    EXPECT_TRUE(alerts->alerts.isEmpty());
    EXPECT_EQ(c.statusText(), "现在没有学习记录需要重置。");

    settings->setValue("challengeLearnedLessonIDs", ids({101, 102}));
    settings->setValue("challengeChallengedLessonIDs", ids({101}));
    controller.reset();
    ChallengeController& d = make();
    alerts->answer = 1;
    d.resetProgress();
    ASSERT_EQ(alerts->alerts.size(), 1);
    EXPECT_EQ(alerts->alerts[0].title, "重置学习进度？");
    EXPECT_EQ(alerts->alerts[0].text, "会清掉学会 2 课、挑战通过 1 课的记录，桌面上的练习文件夹保留。");
    EXPECT_EQ(alerts->alerts[0].buttons, (QStringList{"重置", "取消"}));
    EXPECT_EQ(d.learnedLessonIDs().size(), 2);

    alerts->answer = 0;
    selectLessonID(502);
    d.resetProgress();
    EXPECT_TRUE(d.learnedLessonIDs().isEmpty());
    EXPECT_TRUE(d.challengedLessonIDs().isEmpty());
    EXPECT_EQ(stored(*settings, "challengeLearnedLessonIDs"), QList<qint64>{});
    EXPECT_EQ(d.selectedLesson().id, 101); // nothing active: back to the first lesson not done
    EXPECT_EQ(d.statusText(), "学习进度已重置，练习文件还在。");
}

TEST_F(ChallengeControllerTest, withEverythingDoneTheFirstLessonIsSelectedAndNextSaysSo)
{
    allDone();
    ChallengeController& c = make();
    EXPECT_EQ(c.selectedUnitIndex(), 0);
    EXPECT_EQ(c.selectedLessonIndex(), 0);
    c.selectUnit(6);
    EXPECT_EQ(c.selectedLessonIndex(), 0);
    EXPECT_EQ(panel->last().nextButtonTitle, "下一课");
    c.selectLesson(4);
    EXPECT_EQ(panel->last().nextButtonTitle, "全部完成");
    c.goToNextLesson();
    EXPECT_EQ(c.statusText(), "全部课程都完成了，可以随时切换模式重做任意一课。");
    EXPECT_EQ(reader->spoken, QStringList{"全部课程都完成了。"});
    EXPECT_FALSE(c.activeLessonID());
}

TEST_F(ChallengeControllerTest, lessonsDoneInEitherModeAreSkipped)
{
    settings->setValue("challengeLearnedLessonIDs", ids({101, 401}));
    settings->setValue("challengeChallengedLessonIDs", ids({102, 402}));
    ChallengeController& c = make();
    EXPECT_EQ(c.selectedLesson().id, 103);
    c.selectUnit(3);
    EXPECT_EQ(c.selectedLesson().id, 403);
    // The last lesson of a unit leads to the next unit's first lesson not done, started at once.
    c.selectUnit(0);
    c.selectLesson(6);
    EXPECT_EQ(panel->last().nextButtonTitle, "下一单元");
    c.goToNextLesson();
    EXPECT_EQ(c.selectedLesson().id, 201);
    EXPECT_EQ(c.activeLessonID(), 201);
}

TEST_F(ChallengeControllerTest, challengeModeNeverShowsOrSaysTheWayBeforeHelp)
{
    settings->setInteger("challengeMode", 1);
    ChallengeController& c = make();
    for (const Lesson& lesson : SandboxLessonCatalog::allLessons()) {
        SCOPED_TRACE(lesson.id);
        selectLessonID(lesson.id);
        c.startSelectedLesson();
        const ChallengePanelState& s = panel->last();
        EXPECT_FALSE(s.stepsText.has_value());
        EXPECT_EQ(s.hintButtonTitle, "帮助");
        for (const QString& shown : {s.taskText, s.statusText, reader->spoken.last()}) {
            EXPECT_FALSE(shown.contains(lesson.shortcut)) << shown.toStdString();
            EXPECT_FALSE(shown.contains(lesson.steps));
            EXPECT_FALSE(shown.contains(lesson.spokenSteps));
        }
        EXPECT_EQ(reader->spoken.last(), lesson.spokenGoal + "自己试，卡住就点帮助。");
        QFile file(lessonFolder(lesson.id) + "/这一课要做什么.txt");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString instructions = QString::fromUtf8(file.readAll());
        EXPECT_FALSE(instructions.contains("做法"));
        EXPECT_FALSE(instructions.contains(lesson.shortcut));
    }
    c.showSteps();
    EXPECT_EQ(panel->last().stepsText, "做法：" + c.selectedLesson().steps);
    EXPECT_EQ(reader->spoken.last(), c.selectedLesson().spokenSteps);
}

TEST_F(ChallengeControllerTest, changingModeWhileActiveLaysTheLessonOutAgain)
{
    ChallengeController& c = make();
    c.startSelectedLesson();
    EXPECT_EQ(reader->spoken.last(), c.selectedLesson().spokenGoal + c.selectedLesson().spokenSteps);
    QFile::remove(lessonFolder(101) + "/素材/报告.txt");
    c.changeMode(ChallengeMode::challenge);
    EXPECT_EQ(settings->integer("challengeMode"), 1);
    EXPECT_EQ(c.activeLessonID(), 101);
    EXPECT_TRUE(QFile::exists(lessonFolder(101) + "/素材/报告.txt"));
    EXPECT_EQ(reader->spoken.last(), c.selectedLesson().spokenGoal + "自己试，卡住就点帮助。");
    EXPECT_FALSE(c.isStepsRevealed());

    // Idle: only the texts follow.
    c.selectLesson(1);
    const auto spokenBefore = reader->spoken.size();
    c.changeMode(ChallengeMode::learn);
    EXPECT_EQ(reader->spoken.size(), spokenBefore);
    EXPECT_TRUE(c.isStepsRevealed());
    EXPECT_EQ(c.statusText(), "学习模式：会带你做一遍。点「开始这一课」开始。");
}

TEST_F(ChallengeControllerTest, selectingAnotherLessonClosesItsWindowsAndStopsChecking)
{
    ChallengeController& c = make();
    selectLessonID(405);
    c.startSelectedLesson();
    ASSERT_EQ(automation->openWindows.size(), 2);
    ASSERT_EQ(automation->openDocuments.size(), 2);
    panel->onSelectLesson(0); // through the window
    EXPECT_TRUE(automation->openWindows.isEmpty());
    EXPECT_TRUE(automation->openDocuments.isEmpty());
    EXPECT_EQ(automation->closedDocuments.size(), 2);
    EXPECT_FALSE(c.activeLessonID());

    // A tick after the lesson changed does nothing.
    selectLessonID(105);
    c.startSelectedLesson();
    c.selectLesson(0);
    QDir().mkpath(lessonFolder(105));
    clock->advance(2);
    EXPECT_TRUE(c.learnedLessonIDs().isEmpty());
}

TEST_F(ChallengeControllerTest, statusLinesOfAStart)
{
    ChallengeController& c = make();
    selectLessonID(201);
    automation->failReveal = true;
    automation->failDefaultHandler = true;
    int willStart = 0;
    c.onWillStartLevel = [&] { ++willStart; };
    c.startSelectedLesson();
    EXPECT_EQ(willStart, 1);
    EXPECT_EQ(c.statusText(),
              "素材已经布置好，照着做一遍。\n判定说明：只检查桌面新增截图，不区分整屏、区域或窗口。\n"
              "（自动准备练习窗口失败，请从课程文件夹里手动打开）\n登录后可用增强语音读题，现在先用系统语音。");
    // A screenshot on the Desktop passes it.
    QFile shot(paths->desktop() + "/截屏.png");
    ASSERT_TRUE(shot.open(QIODevice::WriteOnly));
    shot.close();
    clock->advance(0.4);
    EXPECT_EQ(c.learnedLessonIDs(), QSet<int>{201});

    reader->enhanced = true;
    automation->failReveal = false;
    settings->setInteger("challengeMode", 0);
    selectLessonID(204);
    c.changeMode(ChallengeMode::challenge);
    c.startSelectedLesson();
    EXPECT_EQ(c.statusText(),
              "只告诉你要做什么，自己试；卡住了点「帮助」。\n判定说明：只检查桌面新增录屏文件，不区分录制范围。");
}

TEST_F(ChallengeControllerTest, withoutARootNothingStarts)
{
    QFile desktopBlock(paths->desktop() + "/Mac快捷键闯关");
    QDir().mkpath(paths->desktop());
    QDir().mkpath(paths->documents());
    ASSERT_TRUE(desktopBlock.open(QIODevice::WriteOnly));
    QFile documentsBlock(paths->documents() + "/Mac快捷键闯关");
    ASSERT_TRUE(documentsBlock.open(QIODevice::WriteOnly));
    ChallengeController& c = make();
    c.showWindow();
    EXPECT_EQ(panel->showCount, 1);
    EXPECT_EQ(c.statusText(), "沙箱文件夹创建失败，请到系统设置里允许访问桌面或文稿文件夹。");
    c.startSelectedLesson();
    EXPECT_EQ(c.statusText(), "沙箱文件夹创建失败，请检查桌面或文稿文件夹的访问权限。");
    EXPECT_EQ(reader->spoken.last(), "沙箱文件夹创建失败，请在系统设置里允许这个 App 访问桌面文件夹。");
    EXPECT_FALSE(c.activeLessonID());
    EXPECT_EQ(clock->pendingCount(), 0u);
}

TEST_F(ChallengeControllerTest, idleTextsRecommendEarlierUnitsByLearnedOnly)
{
    settings->setValue("challengeChallengedLessonIDs", ids({101, 102, 103, 104, 105, 106, 107}));
    ChallengeController& c = make();
    EXPECT_EQ(c.selectedLesson().id, 201);
    EXPECT_EQ(c.statusText(),
              "学习模式：会带你做一遍。点「开始这一课」开始。 建议先把前面的单元学完，也可以直接练这一课。");
    c.selectUnit(0);
    EXPECT_EQ(c.statusText(), "学习模式：会带你做一遍。点「开始这一课」开始。");
    c.changeMode(ChallengeMode::challenge);
    EXPECT_EQ(c.statusText(), "这一课挑战通过了，可以再练一遍。");
    EXPECT_EQ(panel->last().startButtonTitle, "再练一遍");
    EXPECT_EQ(panel->last().hintButtonTitle, "帮助");
}

TEST_F(ChallengeControllerTest, cleanupTextsAndConfirmations)
{
    ChallengeController& c = make();
    c.cleanupCurrentLesson();
    EXPECT_EQ(c.statusText(), "这一课没有需要清理的练习文件，学习进度保留。");
    c.cleanupAllPracticeFiles();
    EXPECT_EQ(c.statusText(), "现在没有需要清理的练习文件。");
    EXPECT_TRUE(alerts->alerts.isEmpty());

    c.startSelectedLesson();
    c.cleanupCurrentLesson();
    EXPECT_FALSE(c.activeLessonID());
    EXPECT_EQ(c.statusText(), "已把「第01课 复制文件」的练习文件移到废纸篓，学习进度保留。");

    c.startSelectedLesson();
    QDir().mkpath(lessonFolder(102));
    EXPECT_EQ(panel->cleanupStatusProvider(), (ChallengeCleanupStatus{2, 0}));
    alerts->answer = 1;
    c.cleanupAllPracticeFiles();
    EXPECT_EQ(c.activeLessonID(), 101);
    alerts->answer = 0;
    c.cleanupAllPracticeFiles();
    ASSERT_EQ(alerts->alerts.size(), 2);
    EXPECT_EQ(alerts->alerts[1].title, "清理所有练习文件？");
    EXPECT_EQ(alerts->alerts[1].text, "会把 2 个练习文件夹移到废纸篓，学习进度和挑战记录都会保留。");
    EXPECT_EQ(alerts->alerts[1].buttons, (QStringList{"清理", "取消"}));
    EXPECT_EQ(c.statusText(), "已把 2 个练习文件夹移到废纸篓，学习进度保留。");
    EXPECT_FALSE(c.activeLessonID());
}

TEST_F(ChallengeControllerTest, clearEverythingEmptiesFilesAndProgress)
{
    settings->setValue("challengeLearnedLessonIDs", ids({101}));
    ChallengeController& c = make();
    c.startSelectedLesson();
    alerts->answer = 1;
    c.clearEverything();
    EXPECT_EQ(c.learnedLessonIDs().size(), 1);
    alerts->answer = 0;
    c.clearEverything();
    EXPECT_EQ(alerts->alerts.last().title, "全部清空？");
    EXPECT_EQ(alerts->alerts.last().text, "会清掉「Mac快捷键闯关」里的练习文件，并重置所有学习进度。");
    EXPECT_EQ(alerts->alerts.last().buttons, (QStringList{"全部清空", "取消"}));
    EXPECT_TRUE(c.learnedLessonIDs().isEmpty());
    EXPECT_FALSE(c.activeLessonID());
    EXPECT_TRUE(QDir(root()).isEmpty());
    EXPECT_EQ(c.statusText(), "练习文件和学习进度都清空了。");
}

} // namespace
