#pragma once

#include "challenge/ChallengeCleanupStatus.h"
#include "challenge/ChallengeMode.h"
#include "challenge/ChallengePanelState.h"
#include "challenge/ChallengeUnitItem.h"
#include "challenge/FolderSnapshot.h"
#include "challenge/LessonUnit.h"
#include "challenge/LevelVerifier.h"
#include "platform/Cancelable.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AlertPresenter;
class ChallengePanel;
class ChallengeReader;
class MainQueue;
class SandboxManager;
class Scheduler;
class Settings;

// Runs the practice mode: selection, mode, progress, the one active lesson
// with its 0.4-second check, and the window. Main thread only.
class ChallengeController {
public:
    static constexpr double checkInterval = 0.4;
    // How long a progress write that failed waits before it is tried again.
    static constexpr double progressRetryInterval = 30;

    ChallengeController(std::shared_ptr<Settings> settings, std::shared_ptr<Scheduler> scheduler,
                        std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<SandboxManager> sandbox,
                        std::shared_ptr<ChallengePanel> panel, std::shared_ptr<ChallengeReader> voice,
                        std::shared_ptr<AlertPresenter> alerts);
    ~ChallengeController();
    ChallengeController(const ChallengeController&) = delete;
    ChallengeController& operator=(const ChallengeController&) = delete;

    std::function<void()> onAskAssistant;
    std::function<void()> onWillStartLevel;

    void showWindow();
    // A voice turn started with "问助手" failed: say so in this window.
    void showAssistantProblem(const QString& message);

    // Window actions.
    void selectUnit(int index);
    void selectLesson(int index);
    void startSelectedLesson();
    void showSteps();
    void goToNextLesson();
    void completeManualLesson();
    void cleanupCurrentLesson();
    void cleanupAllPracticeFiles();
    void resetProgress();
    void clearEverything();
    void changeMode(ChallengeMode mode);
    ChallengeCleanupStatus cleanupStatus() const;

    // Read-only view for the application and tests.
    ChallengeMode mode() const { return m_mode; }
    const QSet<int>& learnedLessonIDs() const { return m_learnedLessonIDs; }
    const QSet<int>& challengedLessonIDs() const { return m_challengedLessonIDs; }
    int selectedUnitIndex() const { return m_selectedUnitIndex; }
    int selectedLessonIndex() const { return m_selectedLessonIndex; }
    std::optional<int> activeLessonID() const { return m_activeLessonID; }
    const QString& statusText() const { return m_statusText; }
    bool isStepsRevealed() const { return m_isStepsRevealed; }
    const Lesson& selectedLesson() const;
    QString nextButtonTitle() const;

    // What is read aloud when a lesson starts in the given mode.
    static QString spokenQuestion(const Lesson& lesson, ChallengeMode mode);

private:
    void startChecking(const Lesson& lesson, const QString& observedURL);
    void scheduleTick(int lessonID, const QString& observedURL);
    void stopTimer();
    void leaveActiveLesson();
    void closeLessonWindows();
    void completeCurrentLesson(const Lesson& lesson);
    // Writes both progress sets; a failure is logged and retried later.
    void persistProgress(bool retryLater = true);
    QString idleStatusText(const Lesson& lesson) const;
    std::pair<int, int> firstIncompleteLocation() const;
    int preferredLessonIndex(int unitIndex) const;
    bool shouldRecommendEarlierUnits() const;
    bool isDone(int lessonID) const;
    void speakQuestion(const Lesson& lesson);
    void showIdle();
    void refreshCatalog();
    void render();

    std::shared_ptr<Settings> m_settings;
    std::shared_ptr<Scheduler> m_scheduler;
    std::shared_ptr<MainQueue> m_mainQueue;
    QList<LessonUnit> m_units;
    std::shared_ptr<SandboxManager> m_sandbox;
    LevelVerifier m_verifier;
    std::shared_ptr<ChallengePanel> m_panel;
    std::shared_ptr<ChallengeReader> m_voice;
    std::shared_ptr<AlertPresenter> m_alerts;
    ChallengeMode m_mode = ChallengeMode::learn;
    QSet<int> m_learnedLessonIDs;
    QSet<int> m_challengedLessonIDs;
    int m_selectedUnitIndex = 0;
    int m_selectedLessonIndex = 0;
    std::optional<int> m_activeLessonID;
    std::optional<FolderSnapshot> m_baseline;
    Cancelable m_checkTimer;
    Cancelable m_progressRetry;
    bool m_progressUnsaved = false;
    QString m_statusText;
    bool m_isStepsRevealed = true;
    QList<ChallengeUnitItem> m_unitItems;
    QString m_progressText;
    std::shared_ptr<char> m_alive = std::make_shared<char>();
};
