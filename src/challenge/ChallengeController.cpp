#include "challenge/ChallengeController.h"

#include "challenge/ChallengePanel.h"
#include "challenge/ChallengeReader.h"
#include "challenge/SandboxLessonCatalog.h"
#include "challenge/SandboxManager.h"
#include "core/AppLog.h"
#include "platform/AlertPresenter.h"
#include "platform/Queue.h"
#include "platform/Scheduler.h"
#include "platform/Settings.h"

#include <QFileInfo>

#include <algorithm>

namespace {

const QString kModeKey = QStringLiteral("challengeMode");
const QString kLearnedKey = QStringLiteral("challengeLearnedLessonIDs");
const QString kChallengedKey = QStringLiteral("challengeChallengedLessonIDs");
const QString kOldLearnedKey = QStringLiteral("challengeLearnedLevelIDs");
const QString kOldCompletedKey = QStringLiteral("challengeCompletedLevelIDs");
const QString kOldChallengedKey = QStringLiteral("challengeChallengedLevelIDs");

QSet<int> readIDs(const Settings& settings, const QStringList& keys, const QSet<int>& known)
{
    QSet<int> ids;
    for (const QString& key : keys) {
        const auto values = settings.integerArray(key);
        if (!values) continue;
        for (qint64 v : *values) {
            if (v >= 0 && v <= INT_MAX && known.contains(int(v))) ids.insert(int(v));
        }
    }
    return ids;
}

QList<qint64> sorted(const QSet<int>& ids)
{
    QList<qint64> list(ids.begin(), ids.end());
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

ChallengeController::ChallengeController(std::shared_ptr<Settings> settings, std::shared_ptr<Scheduler> scheduler,
                                         std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<SandboxManager> sandbox,
                                         std::shared_ptr<ChallengePanel> panel, std::shared_ptr<ChallengeReader> voice,
                                         std::shared_ptr<AlertPresenter> alerts)
    : m_settings(std::move(settings)), m_scheduler(std::move(scheduler)), m_mainQueue(std::move(mainQueue)),
      m_units(SandboxLessonCatalog::allUnits()), m_sandbox(std::move(sandbox)), m_panel(std::move(panel)),
      m_voice(std::move(voice)), m_alerts(std::move(alerts))
{
    m_mode = m_settings->integer(kModeKey) == qint64(ChallengeMode::challenge) ? ChallengeMode::challenge
                                                                               : ChallengeMode::learn;
    QSet<int> known;
    for (const Lesson& lesson : SandboxLessonCatalog::allLessons())
        known.insert(lesson.id);
    m_learnedLessonIDs = readIDs(*m_settings, {kLearnedKey, kOldLearnedKey, kOldCompletedKey}, known);
    m_challengedLessonIDs = readIDs(*m_settings, {kChallengedKey, kOldChallengedKey}, known);

    std::tie(m_selectedUnitIndex, m_selectedLessonIndex) = firstIncompleteLocation();
    m_isStepsRevealed = m_mode == ChallengeMode::learn;
    m_statusText = idleStatusText(selectedLesson());

    std::weak_ptr<char> alive = m_alive;
    const auto guarded = [this, alive](auto action) {
        return [this, alive, action](auto&&... args) {
            if (!alive.expired()) (this->*action)(std::forward<decltype(args)>(args)...);
        };
    };
    m_panel->onSelectUnit = guarded(&ChallengeController::selectUnit);
    m_panel->onSelectLesson = guarded(&ChallengeController::selectLesson);
    m_panel->onStart = guarded(&ChallengeController::startSelectedLesson);
    m_panel->onHint = guarded(&ChallengeController::showSteps);
    m_panel->onNext = guarded(&ChallengeController::goToNextLesson);
    m_panel->onComplete = guarded(&ChallengeController::completeManualLesson);
    m_panel->onCleanupLesson = guarded(&ChallengeController::cleanupCurrentLesson);
    m_panel->onCleanupAllFiles = guarded(&ChallengeController::cleanupAllPracticeFiles);
    m_panel->onResetProgress = guarded(&ChallengeController::resetProgress);
    m_panel->onClearAll = guarded(&ChallengeController::clearEverything);
    m_panel->onModeChange = guarded(&ChallengeController::changeMode);
    m_panel->onAskAssistant = [this, alive] {
        if (!alive.expired() && onAskAssistant) onAskAssistant();
    };
    m_panel->cleanupStatusProvider = [this, alive] {
        return alive.expired() ? ChallengeCleanupStatus{} : cleanupStatus();
    };
    refreshCatalog();
    render();
}

ChallengeController::~ChallengeController()
{
    m_checkTimer.cancel();
    m_progressRetry.cancel();
    // A last attempt for progress a failed write still holds.
    if (m_progressUnsaved) persistProgress(false);
    // The window may outlive us; its callbacks must not reach a dead controller.
    m_panel->onSelectUnit = nullptr;
    m_panel->onSelectLesson = nullptr;
    m_panel->onStart = m_panel->onHint = m_panel->onNext = m_panel->onComplete = nullptr;
    m_panel->onAskAssistant = m_panel->onCleanupLesson = m_panel->onCleanupAllFiles = nullptr;
    m_panel->onResetProgress = m_panel->onClearAll = nullptr;
    m_panel->onModeChange = nullptr;
    m_panel->cleanupStatusProvider = nullptr;
}

const Lesson& ChallengeController::selectedLesson() const
{
    return m_units[m_selectedUnitIndex].lessons[m_selectedLessonIndex];
}

bool ChallengeController::isDone(int lessonID) const
{
    return m_learnedLessonIDs.contains(lessonID) || m_challengedLessonIDs.contains(lessonID);
}

std::pair<int, int> ChallengeController::firstIncompleteLocation() const
{
    for (int u = 0; u < m_units.size(); ++u) {
        for (int l = 0; l < m_units[u].lessons.size(); ++l) {
            if (!isDone(m_units[u].lessons[l].id)) return {u, l};
        }
    }
    return {0, 0};
}

int ChallengeController::preferredLessonIndex(int unitIndex) const
{
    const auto& lessons = m_units[unitIndex].lessons;
    for (int l = 0; l < lessons.size(); ++l) {
        if (!isDone(lessons[l].id)) return l;
    }
    return 0;
}

bool ChallengeController::shouldRecommendEarlierUnits() const
{
    if (m_selectedUnitIndex == 0) return false;
    for (int u = 0; u < m_selectedUnitIndex; ++u) {
        for (const Lesson& lesson : m_units[u].lessons) {
            if (!m_learnedLessonIDs.contains(lesson.id)) return true;
        }
    }
    return false;
}

QString ChallengeController::idleStatusText(const Lesson& lesson) const
{
    QString text;
    if (m_mode == ChallengeMode::learn) {
        text = m_learnedLessonIDs.contains(lesson.id)
                   ? QStringLiteral("这一课学过一遍了，可以再练一遍。")
                   : QStringLiteral("学习模式：会带你做一遍。点「开始这一课」开始。");
    } else {
        text = m_challengedLessonIDs.contains(lesson.id)
                   ? QStringLiteral("这一课挑战通过了，可以再练一遍。")
                   : QStringLiteral("挑战模式：只告诉你要做什么。卡住了再点「帮助」。");
    }
    if (shouldRecommendEarlierUnits()) text += QStringLiteral(" 建议先把前面的单元学完，也可以直接练这一课。");
    return text;
}

QString ChallengeController::nextButtonTitle() const
{
    if (m_selectedLessonIndex + 1 < m_units[m_selectedUnitIndex].lessons.size()) return QStringLiteral("下一课");
    if (m_selectedUnitIndex + 1 < m_units.size()) return QStringLiteral("下一单元");
    return QStringLiteral("全部完成");
}

void ChallengeController::persistProgress(bool retryLater)
{
    m_settings->setIntegerArray(kLearnedKey, sorted(m_learnedLessonIDs));
    m_settings->setIntegerArray(kChallengedKey, sorted(m_challengedLessonIDs));
    m_settings->remove(kOldLearnedKey);
    m_settings->remove(kOldChallengedKey);
    m_settings->remove(kOldCompletedKey);
    if (m_settings->sync()) {
        if (m_progressUnsaved) AppLog::log(QStringLiteral("闯关进度已补存成功"));
        m_progressUnsaved = false;
        m_progressRetry.cancel();
        return;
    }
    // The progress stays in memory and is written whole by the next attempt,
    // whether that is this retry, the next finished lesson or the window closing.
    if (!m_progressUnsaved)
        AppLog::log(QStringLiteral("闯关进度保存失败，已留在内存中，") + QString::number(progressRetryInterval) +
                    QStringLiteral(" 秒后重试"));
    m_progressUnsaved = true;
    if (!retryLater) return;
    m_progressRetry.cancel();
    std::weak_ptr<char> alive = m_alive;
    m_progressRetry = m_scheduler->after(m_mainQueue, progressRetryInterval, [this, alive] {
        if (!alive.expired() && m_progressUnsaved) persistProgress();
    });
}

void ChallengeController::stopTimer()
{
    m_checkTimer.cancel();
    m_checkTimer = Cancelable();
}

void ChallengeController::closeLessonWindows()
{
    // Also forgets the tracked windows, documents and the reusable window.
    m_sandbox->closeTrackedFinderWindows();
    m_sandbox->closeTrackedTextDocuments();
}

void ChallengeController::leaveActiveLesson()
{
    stopTimer();
    m_activeLessonID.reset();
    m_baseline.reset();
}

void ChallengeController::showIdle()
{
    m_isStepsRevealed = m_mode == ChallengeMode::learn;
    m_statusText = idleStatusText(selectedLesson());
    refreshCatalog();
    render();
}

void ChallengeController::selectUnit(int index)
{
    if (index < 0 || index >= m_units.size()) return;
    leaveActiveLesson();
    closeLessonWindows();
    m_selectedUnitIndex = index;
    m_selectedLessonIndex = preferredLessonIndex(index);
    showIdle();
}

void ChallengeController::selectLesson(int index)
{
    if (index < 0 || index >= m_units[m_selectedUnitIndex].lessons.size()) return;
    leaveActiveLesson();
    closeLessonWindows();
    m_selectedLessonIndex = index;
    showIdle();
}

void ChallengeController::changeMode(ChallengeMode mode)
{
    if (mode == m_mode) return;
    m_mode = mode;
    m_settings->setInteger(kModeKey, qint64(mode));
    m_settings->sync();
    AppLog::log(QStringLiteral("闯关：切换到") + challengeModeName(mode));
    if (m_activeLessonID) {
        // The folder, its instructions file and the spoken task follow the new mode.
        startSelectedLesson();
        return;
    }
    m_isStepsRevealed = m_mode == ChallengeMode::learn;
    m_statusText = idleStatusText(selectedLesson());
    render();
}

QString ChallengeController::spokenQuestion(const Lesson& lesson, ChallengeMode mode)
{
    if (mode == ChallengeMode::learn) return lesson.spokenGoal + lesson.spokenSteps;
    return lesson.spokenGoal + QStringLiteral("自己试，卡住就点帮助。");
}

void ChallengeController::speakQuestion(const Lesson& lesson)
{
    m_voice->speak(spokenQuestion(lesson, m_mode));
}

void ChallengeController::startSelectedLesson()
{
    if (onWillStartLevel) onWillStartLevel();
    const Lesson& lesson = selectedLesson();
    closeLessonWindows();
    m_sandbox->removeLessonFolders(&lesson);
    const auto lessonURL = m_sandbox->prepare(lesson, m_mode == ChallengeMode::learn);
    if (!lessonURL) {
        m_statusText = QStringLiteral("沙箱文件夹创建失败，请检查桌面或文稿文件夹的访问权限。");
        render();
        m_voice->speak(QStringLiteral("沙箱文件夹创建失败，请在系统设置里允许这个 App 访问桌面文件夹。"));
        return;
    }
    stopTimer();
    const QString observed = m_sandbox->observationURL(lesson, *lessonURL);
    m_baseline = FolderSnapshot::capture(observed);
    m_activeLessonID = lesson.id;
    m_verifier.start(lesson);

    const bool workspaceOpened = m_sandbox->openWorkspace(lesson, *lessonURL);

    QStringList lines;
    lines.append(m_mode == ChallengeMode::learn ? QStringLiteral("素材已经布置好，照着做一遍。")
                                                : QStringLiteral("只告诉你要做什么，自己试；卡住了点「帮助」。"));
    if (lesson.isManual()) {
        lines.append(QStringLiteral("判定说明：本课需要自己确认完成。"));
    } else if (lesson.observation == LessonObservation::desktopImage) {
        lines.append(QStringLiteral("判定说明：只检查桌面新增截图，不区分整屏、区域或窗口。"));
    } else if (lesson.observation == LessonObservation::desktopVideo) {
        lines.append(QStringLiteral("判定说明：只检查桌面新增录屏文件，不区分录制范围。"));
    }
    if (!workspaceOpened) lines.append(QStringLiteral("（自动准备练习窗口失败，请从课程文件夹里手动打开）"));
    if (!m_voice->isEnhancedVoiceAvailable())
        lines.append(QStringLiteral("登录后可用增强语音读题，现在先用系统语音。"));
    m_statusText = lines.join(QLatin1Char('\n'));

    m_isStepsRevealed = m_mode == ChallengeMode::learn;
    render();
    speakQuestion(lesson);
    // Manual lessons have no checks and would pass at once; the learner confirms them.
    if (!lesson.isManual()) startChecking(lesson, observed);
}

void ChallengeController::startChecking(const Lesson& lesson, const QString& observedURL)
{
    stopTimer();
    scheduleTick(lesson.id, observedURL);
}

void ChallengeController::scheduleTick(int lessonID, const QString& observedURL)
{
    std::weak_ptr<char> alive = m_alive;
    m_checkTimer = m_scheduler->after(m_mainQueue, checkInterval, [this, alive, lessonID, observedURL] {
        if (alive.expired()) return;
        // A tick of a lesson that is no longer active does nothing.
        if (!m_baseline || m_activeLessonID != lessonID) return;
        const Lesson* lesson = SandboxLessonCatalog::lesson(lessonID);
        if (!lesson) return;
        if (m_verifier.evaluate(*lesson, observedURL, *m_baseline)) {
            completeCurrentLesson(*lesson);
        } else {
            scheduleTick(lessonID, observedURL);
        }
    });
}

void ChallengeController::completeCurrentLesson(const Lesson& lesson)
{
    leaveActiveLesson();
    if (m_mode == ChallengeMode::challenge) {
        m_challengedLessonIDs.insert(lesson.id);
    } else {
        m_learnedLessonIDs.insert(lesson.id);
    }
    persistProgress();
    AppLog::log(QStringLiteral("闯关：单元 ") + QString::number(lesson.unitID()) + QStringLiteral(" 第 ") +
                QString::number(lesson.number) + QStringLiteral(" 课完成（") + challengeModeName(m_mode) +
                QStringLiteral("）"));
    m_statusText = lesson.isManual() ? QStringLiteral("已记录完成。这一课练习的是：") + lesson.shortcut
                                     : QStringLiteral("通过！这一课的快捷键是：") + lesson.shortcut;
    m_isStepsRevealed = true;
    refreshCatalog();
    render();
    if (lesson.isManual()) {
        m_voice->speak(QStringLiteral("已记录完成。要继续就点下一课。"));
    } else if (m_mode == ChallengeMode::learn) {
        m_voice->speak(QStringLiteral("过关了。") + lesson.shortcut +
                       QStringLiteral("。想检验一下，就切到挑战模式再试一遍。"));
    } else {
        m_voice->speak(QStringLiteral("挑战成功。") + lesson.shortcut + QStringLiteral("。要继续就点下一课。"));
    }
}

void ChallengeController::completeManualLesson()
{
    const Lesson& lesson = selectedLesson();
    if (!lesson.isManual() || m_activeLessonID != lesson.id) return;
    completeCurrentLesson(lesson);
}

void ChallengeController::showSteps()
{
    const Lesson& lesson = selectedLesson();
    m_isStepsRevealed = true;
    render();
    m_voice->speak(lesson.spokenSteps);
    AppLog::log(QStringLiteral("闯关：查看课程 ") + QString::number(lesson.id) + QStringLiteral(" 的做法（") +
                challengeModeName(m_mode) + QStringLiteral("）"));
}

void ChallengeController::goToNextLesson()
{
    if (m_selectedLessonIndex + 1 < m_units[m_selectedUnitIndex].lessons.size()) {
        selectLesson(m_selectedLessonIndex + 1);
    } else if (m_selectedUnitIndex + 1 < m_units.size()) {
        selectUnit(m_selectedUnitIndex + 1);
    } else {
        m_statusText = QStringLiteral("全部课程都完成了，可以随时切换模式重做任意一课。");
        render();
        m_voice->speak(QStringLiteral("全部课程都完成了。"));
        return;
    }
    startSelectedLesson();
}

void ChallengeController::cleanupCurrentLesson()
{
    leaveActiveLesson();
    closeLessonWindows();
    const Lesson& lesson = selectedLesson();
    const int moved = m_sandbox->trashLessonFolder(lesson);
    m_isStepsRevealed = m_mode == ChallengeMode::learn;
    m_statusText = moved == 0 ? QStringLiteral("这一课没有需要清理的练习文件，学习进度保留。")
                              : QStringLiteral("已把「") + lesson.folderName +
                                    QStringLiteral("」的练习文件移到废纸篓，学习进度保留。");
    refreshCatalog();
    render();
}

void ChallengeController::cleanupAllPracticeFiles()
{
    const int count = int(m_sandbox->existingLessonFolderURLs().size());
    if (count == 0) {
        m_statusText = QStringLiteral("现在没有需要清理的练习文件。");
        render();
        return;
    }
    if (!m_alerts->confirm(QStringLiteral("清理所有练习文件？"),
                           QStringLiteral("会把 ") + QString::number(count) +
                               QStringLiteral(" 个练习文件夹移到废纸篓，学习进度和挑战记录都会保留。"),
                           {QStringLiteral("清理"), QStringLiteral("取消")})) {
        return;
    }
    leaveActiveLesson();
    closeLessonWindows();
    const int moved = m_sandbox->trashAllLessonFolders();
    m_statusText = moved == 0 ? QStringLiteral("没有找到可清理的练习文件夹，学习进度保留。")
                              : QStringLiteral("已把 ") + QString::number(moved) +
                                    QStringLiteral(" 个练习文件夹移到废纸篓，学习进度保留。");
    refreshCatalog();
    render();
}

void ChallengeController::resetProgress()
{
    if (m_learnedLessonIDs.isEmpty() && m_challengedLessonIDs.isEmpty()) {
        m_statusText = QStringLiteral("现在没有学习记录需要重置。");
        render();
        return;
    }
    if (!m_alerts->confirm(QStringLiteral("重置学习进度？"),
                           QStringLiteral("会清掉学会 ") + QString::number(m_learnedLessonIDs.size()) +
                               QStringLiteral(" 课、挑战通过 ") + QString::number(m_challengedLessonIDs.size()) +
                               QStringLiteral(" 课的记录，桌面上的练习文件夹保留。"),
                           {QStringLiteral("重置"), QStringLiteral("取消")})) {
        return;
    }
    m_learnedLessonIDs.clear();
    m_challengedLessonIDs.clear();
    persistProgress();
    if (!m_activeLessonID) std::tie(m_selectedUnitIndex, m_selectedLessonIndex) = firstIncompleteLocation();
    m_statusText = QStringLiteral("学习进度已重置，练习文件还在。");
    refreshCatalog();
    render();
}

void ChallengeController::clearEverything()
{
    const auto root = m_sandbox->rootURL();
    const QString rootName = root ? QFileInfo(*root).fileName() : SandboxManager::rootFolderName();
    if (!m_alerts->confirm(QStringLiteral("全部清空？"),
                           QStringLiteral("会清掉「") + rootName +
                               QStringLiteral("」里的练习文件，并重置所有学习进度。"),
                           {QStringLiteral("全部清空"), QStringLiteral("取消")})) {
        return;
    }
    leaveActiveLesson();
    m_learnedLessonIDs.clear();
    m_challengedLessonIDs.clear();
    persistProgress();
    const bool cleared = m_sandbox->clearAll();
    m_statusText =
        cleared ? QStringLiteral("练习文件和学习进度都清空了。") : QStringLiteral("清空失败，请检查文件夹权限。");
    refreshCatalog();
    render();
}

ChallengeCleanupStatus ChallengeController::cleanupStatus() const
{
    return {int(m_sandbox->existingLessonFolderURLs().size()),
            int((m_learnedLessonIDs + m_challengedLessonIDs).size())};
}

void ChallengeController::showWindow()
{
    if (!m_sandbox->isAvailable()) {
        m_statusText = QStringLiteral("沙箱文件夹创建失败，请到系统设置里允许访问桌面或文稿文件夹。");
        render();
    }
    m_panel->showAndActivate();
}

void ChallengeController::refreshCatalog()
{
    const int total = int(SandboxLessonCatalog::allLessons().size());
    m_progressText = QStringLiteral("学会 ") + QString::number(m_learnedLessonIDs.size()) + QLatin1Char('/') +
                     QString::number(total) + QStringLiteral(" · 挑战 ") +
                     QString::number(m_challengedLessonIDs.size()) + QLatin1Char('/') + QString::number(total);
    m_unitItems.clear();
    for (const LessonUnit& unit : m_units) {
        ChallengeUnitItem item;
        item.title = QStringLiteral("单元 ") + QString::number(unit.id) + QStringLiteral("  ") + unit.title;
        int done = 0;
        for (const Lesson& lesson : unit.lessons) {
            if (isDone(lesson.id)) ++done;
            QString marks;
            if (m_learnedLessonIDs.contains(lesson.id)) marks += QStringLiteral("✓");
            if (m_challengedLessonIDs.contains(lesson.id)) marks += QStringLiteral("★");
            QString line = QString::number(unit.id) + QLatin1Char('.') + QString::number(lesson.number) +
                           QStringLiteral("  ") + lesson.title;
            if (!marks.isEmpty()) line += QStringLiteral("  ") + marks;
            item.lessons.append({line});
        }
        item.detail = QString::number(done) + QLatin1Char('/') + QString::number(unit.lessons.size());
        m_unitItems.append(item);
    }
}

void ChallengeController::showAssistantProblem(const QString& message)
{
    m_statusText = QStringLiteral("问助手没有成功：") + message;
    render();
}

void ChallengeController::render()
{
    const LessonUnit& unit = m_units[m_selectedUnitIndex];
    const Lesson& lesson = selectedLesson();
    ChallengePanelState state;
    state.units = m_unitItems;
    state.selectedUnitIndex = m_selectedUnitIndex;
    state.selectedLessonIndex = m_selectedLessonIndex;
    state.mode = m_mode;
    state.progressText = m_progressText;
    state.taskTitle = QStringLiteral("单元 ") + QString::number(unit.id) + QStringLiteral(" · 第 ") +
                      QString::number(lesson.number) + QStringLiteral(" 课：") + lesson.title;
    state.taskText = QStringLiteral("目标：") + lesson.goal;
    if (lesson.applicabilityNote) state.applicabilityText = QStringLiteral("适用范围：") + *lesson.applicabilityNote;
    if (m_isStepsRevealed) state.stepsText = QStringLiteral("做法：") + lesson.steps;
    state.statusText = m_statusText;
    state.completionNote = lesson.judgementNote();
    const bool inModeSet = m_mode == ChallengeMode::learn ? m_learnedLessonIDs.contains(lesson.id)
                                                          : m_challengedLessonIDs.contains(lesson.id);
    if (m_activeLessonID == lesson.id) {
        state.startButtonTitle = QStringLiteral("重新开始这一课");
    } else if (inModeSet) {
        state.startButtonTitle = QStringLiteral("再练一遍");
    } else {
        state.startButtonTitle = QStringLiteral("开始这一课");
    }
    state.hintButtonTitle = m_mode == ChallengeMode::learn ? QStringLiteral("再看做法") : QStringLiteral("帮助");
    state.nextButtonTitle = nextButtonTitle();
    state.isCompleteEnabled = lesson.isManual() && m_activeLessonID == lesson.id;
    m_panel->update(state);
}
