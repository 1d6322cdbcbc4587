#include "challenge/ChallengeController.h"
#include "challenge/SandboxLessonCatalog.h"
#include "challenge/SandboxManager.h"
#include "challenge/widgets/ChallengePanelController.h"
#include "platform/testing/FakeAlertPresenter.h"
#include "platform/testing/FakeDesktopAutomation.h"
#include "platform/testing/FakePaths.h"
#include "platform/testing/MemorySettings.h"
#include "platform/testing/VirtualClock.h"
#include "ui/WindowPinPreference.h"
#include "ui/WindowStyle.h"
#include "unit/challenge/ChallengeTestDoubles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// A click on a row, as the learner makes it.
void clickRow(QTableWidget* table, int row)
{
    ASSERT_LT(row, table->rowCount());
    const QPoint at = table->visualItemRect(table->item(row, 0)).center();
    const QPoint global = table->viewport()->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &release);
}

int selectedRow(const QTableWidget* table)
{
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.first().row() : -1;
}

QStringList rowTexts(const QTableWidget* table)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts.append(table->item(row, 0)->text());
    return texts;
}

ChallengeUnitItem unit(const QString& title, const QString& detail, const QStringList& lessons)
{
    ChallengeUnitItem item{title, detail, {}};
    for (const QString& lesson : lessons)
        item.lessons.append({lesson});
    return item;
}

// Two small units; the second lesson of the first unit is selected.
ChallengePanelState sampleState()
{
    ChallengePanelState state;
    state.units = {unit("单元 1  文件基础", "1/3", {"1.1  复制文件  ✓", "1.2  移动文件", "1.3  新建文件夹"}),
                   unit("单元 2  截图与录屏", "0/2", {"2.1  整屏截图", "2.2  区域截图"})};
    state.selectedUnitIndex = 0;
    state.selectedLessonIndex = 1;
    state.progressText = "学会 1/5 · 挑战 0/5";
    state.taskTitle = "单元 1 · 第 2 课：移动文件";
    state.taskText = "目标：把「报告」移到「归档」。";
    state.stepsText = "做法：拖过去。";
    state.statusText = "学习模式：会带你做一遍。点「开始这一课」开始。";
    state.startButtonTitle = "开始这一课";
    state.hintButtonTitle = "再看做法";
    state.nextButtonTitle = "下一课";
    return state;
}

// Counts every callback the window fires.
struct CallbackLog {
    explicit CallbackLog(ChallengePanel& panel)
    {
        panel.onSelectUnit = [this](int row) { calls.append("unit " + QString::number(row)); };
        panel.onSelectLesson = [this](int row) { calls.append("lesson " + QString::number(row)); };
        panel.onModeChange = [this](ChallengeMode mode) { calls.append("mode " + challengeModeName(mode)); };
        panel.onStart = [this] { calls.append("start"); };
        panel.onHint = [this] { calls.append("hint"); };
        panel.onNext = [this] { calls.append("next"); };
        panel.onComplete = [this] { calls.append("complete"); };
        panel.onAskAssistant = [this] { calls.append("ask"); };
        panel.onCleanupLesson = [this] { calls.append("cleanup lesson"); };
        panel.onCleanupAllFiles = [this] { calls.append("cleanup files"); };
        panel.onResetProgress = [this] { calls.append("reset"); };
        panel.onClearAll = [this] { calls.append("clear all"); };
    }
    QStringList calls;
};

class ChallengePanelTest : public ::testing::Test {
protected:
    void show()
    {
        window->showAndActivate();
        QApplication::processEvents();
    }

    std::shared_ptr<MemorySettings> settings = std::make_shared<MemorySettings>();
    std::shared_ptr<FakeAlertPresenter> alerts = std::make_shared<FakeAlertPresenter>();
    std::shared_ptr<ChallengePanelController> window = std::make_shared<ChallengePanelController>(settings, alerts);
};

TEST_F(ChallengePanelTest, UpdateShowsTheListsTextsAndButtonTitles)
{
    ChallengePanelState state = sampleState();
    state.applicabilityText = "适用范围：只在访达里。";
    state.completionNote = "本课只检查桌面是否新增了截图文件。";
    state.isCompleteEnabled = true;
    window->update(state);

    EXPECT_EQ(rowTexts(window->unitTable), QStringList({"单元 1  文件基础", "单元 2  截图与录屏"}));
    EXPECT_EQ(window->unitTable->item(0, 0)->data(Qt::UserRole + 1).toString(), "1/3");
    EXPECT_EQ(rowTexts(window->lessonTable), QStringList({"1.1  复制文件  ✓", "1.2  移动文件", "1.3  新建文件夹"}));
    EXPECT_EQ(selectedRow(window->unitTable), 0);
    EXPECT_EQ(selectedRow(window->lessonTable), 1);
    EXPECT_EQ(window->progressLabel->text(), "学会 1/5 · 挑战 0/5");
    EXPECT_EQ(window->taskTitleLabel->text(), "单元 1 · 第 2 课：移动文件");
    EXPECT_EQ(window->taskLabel->text(), "目标：把「报告」移到「归档」。");
    EXPECT_EQ(window->applicabilityLabel->text(), "适用范围：只在访达里。");
    EXPECT_EQ(window->stepsLabel->text(), "做法：拖过去。");
    EXPECT_EQ(window->statusLabel->text(), "学习模式：会带你做一遍。点「开始这一课」开始。");
    for (QLabel* label : {window->applicabilityLabel, window->stepsLabel, window->statusLabel})
        EXPECT_TRUE(label->isVisibleTo(window->panel)) << label->text().toStdString();
    EXPECT_TRUE(window->explanationButton->isVisibleTo(window->panel));
    EXPECT_TRUE(window->modeSegment(ChallengeMode::learn)->isChecked());
    EXPECT_TRUE(window->completeButton->isEnabled());

    // The same window, next lesson of the other unit in challenge mode.
    state = sampleState();
    state.selectedUnitIndex = 1;
    state.selectedLessonIndex = 0;
    state.mode = ChallengeMode::challenge;
    state.stepsText.reset();
    state.startButtonTitle = "重新开始这一课";
    state.hintButtonTitle = "帮助";
    state.nextButtonTitle = "全部完成";
    window->update(state);

    EXPECT_EQ(rowTexts(window->lessonTable), QStringList({"2.1  整屏截图", "2.2  区域截图"}));
    EXPECT_EQ(selectedRow(window->unitTable), 1);
    EXPECT_EQ(selectedRow(window->lessonTable), 0);
    EXPECT_TRUE(window->modeSegment(ChallengeMode::challenge)->isChecked());
    EXPECT_FALSE(window->modeSegment(ChallengeMode::learn)->isChecked());
    EXPECT_EQ(window->startButton->text(), "重新开始这一课");
    EXPECT_EQ(window->hintButton->text(), "帮助");
    EXPECT_EQ(window->nextButton->text(), "全部完成");
    EXPECT_FALSE(window->completeButton->isEnabled());
}

TEST_F(ChallengePanelTest, OptionalLinesAndTheExplanationButtonHideWhenAbsent)
{
    ChallengePanelState state = sampleState();
    state.applicabilityText = "适用范围：只在访达里。";
    state.completionNote = "本课需要自己确认完成。";
    window->update(state);

    // A lesson without a note, with hidden steps and no judgement note: no
    // trace of the earlier lesson's lines is left.
    state = sampleState();
    state.stepsText.reset();
    window->update(state);
    EXPECT_FALSE(window->applicabilityLabel->isVisibleTo(window->panel));
    EXPECT_TRUE(window->applicabilityLabel->text().isEmpty());
    EXPECT_FALSE(window->stepsLabel->isVisibleTo(window->panel));
    EXPECT_FALSE(window->explanationButton->isVisibleTo(window->panel));
    EXPECT_FALSE(window->completionNote().has_value());

    // Nothing to explain: no alert.
    window->showExplanation();
    EXPECT_TRUE(alerts->alerts.isEmpty());
}

TEST_F(ChallengePanelTest, ExplanationButtonShowsTheNoteInAnAlert)
{
    ChallengePanelState state = sampleState();
    state.completionNote = "本课涉及窗口、App 或系统界面，App 无法可靠判断你是否完成。";
    window->update(state);
    ASSERT_TRUE(window->explanationButton->isVisibleTo(window->panel));
    EXPECT_EQ(window->explanationButton->text(), "判定说明");
    EXPECT_EQ(window->explanationButton->toolTip(), "说明这一课的过关判定方式");

    window->explanationButton->click();
    ASSERT_EQ(alerts->alerts.size(), 1);
    EXPECT_EQ(alerts->alerts[0].title, "这一课怎么判定？");
    EXPECT_EQ(alerts->alerts[0].text, "本课涉及窗口、App 或系统界面，App 无法可靠判断你是否完成。");
    EXPECT_EQ(alerts->alerts[0].buttons, QStringList{"知道了"});
}

TEST_F(ChallengePanelTest, UpdatesNeverCallBack)
{
    show();
    CallbackLog log(*window);
    ChallengePanelState state = sampleState();
    const auto push = [&](int unitIndex, int lessonIndex, ChallengeMode mode) {
        state.selectedUnitIndex = unitIndex;
        state.selectedLessonIndex = lessonIndex;
        state.mode = mode;
        window->update(state);
    };
    push(0, 1, ChallengeMode::learn);
    push(0, 2, ChallengeMode::challenge);
    push(1, 0, ChallengeMode::challenge); // fewer lessons: rows go away under the selection
    push(0, 0, ChallengeMode::learn);
    state.units.removeLast(); // the selected unit's row disappears
    push(1, 0, ChallengeMode::learn);
    EXPECT_EQ(selectedRow(window->unitTable), -1);
    EXPECT_EQ(window->lessonTable->rowCount(), 0);
    EXPECT_TRUE(log.calls.isEmpty()) << log.calls.join(", ").toStdString();
}

TEST_F(ChallengePanelTest, UserActionsReachTheirCallbacks)
{
    window->update(sampleState());
    show();
    CallbackLog log(*window);

    clickRow(window->unitTable, 1);
    clickRow(window->lessonTable, 2);
    clickRow(window->lessonTable, 2); // already selected: no change, no call
    window->modeSegment(ChallengeMode::challenge)->click();
    for (QPushButton* button :
         {window->startButton, window->hintButton, window->askButton, window->nextButton, window->completeButton})
        button->click();
    EXPECT_EQ(log.calls, QStringList({"unit 1", "lesson 2", "mode 挑战模式", "start", "hint", "ask", "next"}))
        << "完成本课 is disabled unless the controller enables it";

    struct Case {
        QPushButton* button;
        const char* title;
        const char* toolTip;
    };
    const Case cases[] = {
        {window->startButton, "开始这一课", "开始或重新布置这一课"},
        {window->hintButton, "再看做法", "告诉你这一课怎么做"},
        {window->askButton, "问助手", "打开语音助手，问完再自己操作一遍"},
        {window->completeButton, "完成本课", "确认已经按步骤完成本课"},
        {window->nextButton, "下一课", "进入下一课"},
        {window->clearButton, "清空闯关文件夹", "清理练习文件，或者重置课程进度"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.button->text(), c.title);
        EXPECT_EQ(c.button->toolTip(), c.toolTip);
        EXPECT_FALSE(c.button->icon().isNull()) << c.title;
    }
}

TEST_F(ChallengePanelTest, CleanupMenuCountsAndEnabledStates)
{
    struct Case {
        ChallengeCleanupStatus status;
        const char* filesTitle;
        const char* resetTitle;
        bool filesEnabled;
        bool resetEnabled;
    };
    const Case cases[] = {
        {{0, 0}, "清理所有练习文件（0）", "重置学习进度（已完成 0 课）", false, false},
        {{2, 0}, "清理所有练习文件（2）", "重置学习进度（已完成 0 课）", true, false},
        {{0, 5}, "清理所有练习文件（0）", "重置学习进度（已完成 5 课）", false, true},
    };
    for (const Case& c : cases) {
        window->cleanupStatusProvider = [&c] { return c.status; };
        const std::unique_ptr<QMenu> menu = window->makeCleanupMenu();
        const QList<QAction*> actions = menu->actions();
        ASSERT_EQ(actions.size(), 5);
        EXPECT_EQ(actions[0]->text(), "清理这一课");
        EXPECT_EQ(actions[1]->text(), c.filesTitle);
        EXPECT_TRUE(actions[2]->isSeparator());
        EXPECT_EQ(actions[3]->text(), c.resetTitle);
        EXPECT_EQ(actions[4]->text(), "全部清空");
        EXPECT_TRUE(actions[0]->isEnabled());
        EXPECT_EQ(actions[1]->isEnabled(), c.filesEnabled) << c.filesTitle;
        EXPECT_EQ(actions[3]->isEnabled(), c.resetEnabled) << c.resetTitle;
        EXPECT_TRUE(actions[4]->isEnabled());
        EXPECT_EQ(actions[0]->toolTip(), "关掉这一课的窗口和文稿，删掉这一课的练习文件夹，学习进度不动");
        EXPECT_EQ(actions[1]->toolTip(), "练习文件夹移到废纸篓，学习进度和挑战记录都保留");
        EXPECT_EQ(actions[3]->toolTip(), "只清掉学会和挑战通过的记录，练习文件保留");
        EXPECT_EQ(actions[4]->toolTip(), "练习文件和学习进度一起清掉");
    }

    // A disabled item never runs, whoever asks.
    CallbackLog log(*window);
    window->cleanupStatusProvider = [] { return ChallengeCleanupStatus{0, 0}; };
    const std::unique_ptr<QMenu> menu = window->makeCleanupMenu();
    window->runCleanupAction(menu->actions()[1]);
    window->runCleanupAction(menu->actions()[3]);
    EXPECT_TRUE(log.calls.isEmpty());
    window->runCleanupAction(menu->actions()[4]);
    EXPECT_EQ(log.calls, QStringList{"clear all"});
}

TEST_F(ChallengePanelTest, ClearAllIsDrawnInRed)
{
    const std::unique_ptr<QMenu> menu = window->makeCleanupMenu();
    menu->adjustSize();
    const QImage image = menu->grab().toImage();
    const auto redPixels = [&](QAction* action) {
        const QRect area = menu->actionGeometry(action) & image.rect();
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 180 && c.green() < 120 && c.blue() < 120) ++count;
            }
        }
        return count;
    };
    EXPECT_GT(redPixels(menu->actions()[4]), 10);
    EXPECT_EQ(redPixels(menu->actions()[0]), 0);
}

TEST_F(ChallengePanelTest, ChosenCleanupRunsAfterTheMenuHasClosed)
{
    window->update(sampleState());
    show();
    window->cleanupStatusProvider = [] { return ChallengeCleanupStatus{2, 0}; };
    bool menuOpenWhenRun = true;
    int runs = 0;
    window->onCleanupAllFiles = [&] {
        ++runs;
        menuOpenWhenRun = QApplication::activePopupWidget() != nullptr;
    };
    bool sawMenu = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        sawMenu = true;
        menu->setActiveAction(menu->actions()[1]);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(menu, &enter);
    });
    window->clearButton->click(); // returns once the menu is gone
    ASSERT_TRUE(sawMenu);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(menuOpenWhenRun);

    // Dismissed without a choice: nothing runs.
    QTimer::singleShot(0, [] {
        if (QWidget* menu = QApplication::activePopupWidget()) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(menu, &escape);
        }
    });
    window->clearButton->click();
    EXPECT_EQ(runs, 1);
}

TEST_F(ChallengePanelTest, PinLevelFollowsThePreference)
{
    QToolButton* pin = window->pinButton();
    EXPECT_EQ(pin->window(), window->panel);
    EXPECT_EQ(pin->accessibleName(), "窗口置顶");
    const auto expectLevel = [&](bool pinned) {
        EXPECT_EQ(WindowStyle::windowLevel(window->panel), pinned ? 3 : 0);
        EXPECT_EQ(WindowStyle::collectionBehavior(window->panel), pinned ? 257 : 0);
        EXPECT_EQ(window->panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint), pinned);
        EXPECT_EQ(pin->isChecked(), pinned);
    };
    // Never written: pinned.
    expectLevel(true);

    WindowPinPreference::setPinned(*settings, false);
    expectLevel(false);
    EXPECT_EQ(settings->optionalBool(WindowPinPreference::key), false);

    // The window's own button switches the shared preference.
    pin->click();
    EXPECT_TRUE(WindowPinPreference::isPinned(*settings));
    expectLevel(true);

    // A window built while the preference is off opens unpinned.
    WindowPinPreference::setPinned(*settings, false);
    ChallengePanelController second(settings);
    EXPECT_EQ(WindowStyle::windowLevel(second.panel), 0);
    EXPECT_FALSE(second.panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(ChallengePanelTest, ClosingOnlyHidesTheWindow)
{
    // Qt reports the last window closing only from inside its event loop.
    int lastClosed = 0;
    const auto connection = QObject::connect(qApp, &QGuiApplication::lastWindowClosed, [&] { ++lastClosed; });
    const bool quitOnLast = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);
    QPointer<QWidget> panel = window->panel;
    QTimer::singleShot(0, [&] {
        show();
        panel->close();
    });
    QTimer::singleShot(20, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    QApplication::setQuitOnLastWindowClosed(quitOnLast);
    QObject::disconnect(connection);

    EXPECT_EQ(lastClosed, 0) << "closing the practice window would end the program";
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->isVisible());
    window->showAndActivate();
    EXPECT_TRUE(panel->isVisible());
    panel->hide();
}

TEST_F(ChallengePanelTest, LongLessonTextsScrollInsteadOfGrowingTheWindow)
{
    ChallengePanelState state = sampleState();
    QString steps = "做法：";
    for (int i = 1; i <= 40; ++i)
        steps += QString("第 %1 步，按住 Command 再按 Tab 切换到下一个 App；").arg(i);
    state.stepsText = steps;
    window->update(state);
    show();
    EXPECT_LE(window->panel->layout()->minimumSize().height(), window->panel->minimumHeight());
    EXPECT_EQ(window->panel->minimumSize(), QSize(880, 560 + window->pinAccessory->parentWidget()->height()));
    auto* scroll = window->panel->findChild<QScrollArea*>("lessonScroll");
    ASSERT_TRUE(scroll);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the steps would be cut off";
    window->panel->hide();
}

// The real controller driving the real window: the window follows every
// change the controller makes, and the learner's choices reach the controller.
class ChallengePanelWithControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sandbox = std::make_shared<SandboxManager>(std::make_shared<FakeDesktopAutomation>(), settings, paths);
        controller = std::make_unique<ChallengeController>(settings, clock, clock->mainQueue(), sandbox, window,
                                                           std::make_shared<FakeChallengeReader>(), alerts);
        window->showAndActivate();
        QApplication::processEvents();
    }
    void TearDown() override { window->panel->hide(); }

    QTemporaryDir home;
    std::shared_ptr<FakePaths> paths = std::make_shared<FakePaths>(home.path());
    std::shared_ptr<MemorySettings> settings = std::make_shared<MemorySettings>();
    std::shared_ptr<VirtualClock> clock = VirtualClock::create();
    std::shared_ptr<FakeAlertPresenter> alerts = std::make_shared<FakeAlertPresenter>();
    std::shared_ptr<ChallengePanelController> window = std::make_shared<ChallengePanelController>(settings, alerts);
    std::shared_ptr<SandboxManager> sandbox;
    std::unique_ptr<ChallengeController> controller;
};

TEST_F(ChallengePanelWithControllerTest, NextLessonMovesTheSelectionAndStartsIt)
{
    const int lessonsInUnit1 = int(SandboxLessonCatalog::allUnits()[0].lessons.size());
    EXPECT_EQ(selectedRow(window->unitTable), 0);
    EXPECT_EQ(selectedRow(window->lessonTable), 0);

    window->startButton->click();
    ASSERT_EQ(controller->activeLessonID(), 101);
    EXPECT_EQ(window->startButton->text(), "重新开始这一课");

    // "下一课" selects and starts the next lesson; the window follows it.
    window->nextButton->click();
    EXPECT_EQ(selectedRow(window->lessonTable), 1);
    EXPECT_EQ(controller->activeLessonID(), 102);

    clickRow(window->lessonTable, lessonsInUnit1 - 1);
    EXPECT_EQ(controller->selectedLessonIndex(), lessonsInUnit1 - 1);
    EXPECT_FALSE(controller->activeLessonID());
    EXPECT_EQ(window->nextButton->text(), "下一单元");

    window->nextButton->click();
    EXPECT_EQ(selectedRow(window->unitTable), 1);
    EXPECT_EQ(selectedRow(window->lessonTable), 0);
    EXPECT_EQ(rowTexts(window->lessonTable).first(), "2.1  " + SandboxLessonCatalog::lesson(201)->title);
    EXPECT_EQ(controller->activeLessonID(), 201);
}

TEST_F(ChallengePanelWithControllerTest, ModeSwitchReachesTheControllerAndStepsWaitForHelp)
{
    window->startButton->click();
    ASSERT_EQ(controller->activeLessonID(), 101);
    EXPECT_TRUE(window->stepsLabel->isVisibleTo(window->panel));

    window->modeSegment(ChallengeMode::challenge)->click();
    EXPECT_EQ(controller->mode(), ChallengeMode::challenge);
    EXPECT_EQ(settings->integer("challengeMode"), 1);
    EXPECT_EQ(controller->activeLessonID(), 101) << "the lesson restarts in the new mode";
    EXPECT_TRUE(window->modeSegment(ChallengeMode::challenge)->isChecked());
    EXPECT_FALSE(window->stepsLabel->isVisibleTo(window->panel));
    EXPECT_EQ(window->hintButton->text(), "帮助");

    window->hintButton->click();
    EXPECT_TRUE(window->stepsLabel->isVisibleTo(window->panel));
    EXPECT_TRUE(window->stepsLabel->text().startsWith("做法："));

    window->modeSegment(ChallengeMode::learn)->click();
    EXPECT_EQ(controller->mode(), ChallengeMode::learn);
    EXPECT_TRUE(window->modeSegment(ChallengeMode::learn)->isChecked());
    EXPECT_EQ(window->hintButton->text(), "再看做法");
}

TEST_F(ChallengePanelWithControllerTest, CleanupMenuOfAFreshLearnerHasNothingToCountOrReset)
{
    const std::unique_ptr<QMenu> menu = window->makeCleanupMenu();
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[1]->text(), "清理所有练习文件（0）");
    EXPECT_EQ(actions[3]->text(), "重置学习进度（已完成 0 课）");
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_FALSE(actions[3]->isEnabled());
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[4]->isEnabled());

    // A started lesson leaves its folder: the count follows the next time.
    window->startButton->click();
    const std::unique_ptr<QMenu> after = window->makeCleanupMenu();
    EXPECT_EQ(after->actions()[1]->text(), "清理所有练习文件（1）");
    EXPECT_TRUE(after->actions()[1]->isEnabled());

    // "清理这一课" reaches the controller, which removes the folder.
    window->runCleanupAction(after->actions()[0]);
    EXPECT_EQ(controller->cleanupStatus().practiceFolderCount, 0);
    EXPECT_FALSE(controller->activeLessonID());
}

} // namespace
