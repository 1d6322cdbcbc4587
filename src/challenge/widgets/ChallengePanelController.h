#pragma once

#include "challenge/ChallengePanel.h"
#include "platform/NotificationCenter.h"

#include <QObject>

#include <memory>
#include <optional>

class AlertPresenter;
class QAbstractButton;
class QAction;
class QButtonGroup;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;
class QToolButton;
class QWidget;
class Settings;

// The practice window "快捷键闯关": mode switch, units, lessons of the
// selected unit, the lesson's texts, the action buttons and the cleanup menu.
// It shows what the challenge controller last pushed and forwards every user
// action to a callback; applying an update fires none. The window lives as
// long as this object; closing only hides it.
class ChallengePanelController : public QObject, public ChallengePanel {
    Q_OBJECT
public:
    // `settings` holds the shared window pin preference. Without `alerts` the
    // explanation is shown in a message box over this window.
    explicit ChallengePanelController(std::shared_ptr<Settings> settings,
                                      std::shared_ptr<AlertPresenter> alerts = nullptr, QObject* parent = nullptr);
    ~ChallengePanelController() override;

    void update(const ChallengePanelState& state) override;
    void showAndActivate() override;

    const QList<ChallengeUnitItem>& units() const { return m_units; }
    const std::optional<QString>& completionNote() const { return m_completionNote; }

    // The cleanup menu as the clear button opens it, built from
    // `cleanupStatusProvider`. Its actions only report their choice; the
    // callback runs through `runCleanupAction` once the menu has closed.
    std::unique_ptr<QMenu> makeCleanupMenu() const;
    void runCleanupAction(const QAction* action);

    // "判定说明": the judgement explanation of the selected lesson, if any.
    void showExplanation();

    // The pin button in the window's top bar, created on first use.
    QToolButton* pinButton();

    // The window and its controls.
    QWidget* panel = nullptr;
    QWidget* pinAccessory = nullptr;
    QLabel* progressLabel = nullptr;
    QWidget* modeControl = nullptr; // segments "学习模式" (0) and "挑战模式" (1)
    QTableWidget* unitTable = nullptr;
    QTableWidget* lessonTable = nullptr;
    QPushButton* explanationButton = nullptr;
    QLabel* taskTitleLabel = nullptr;
    QLabel* taskLabel = nullptr;
    QLabel* applicabilityLabel = nullptr;
    QLabel* stepsLabel = nullptr;
    QLabel* statusLabel = nullptr;
    QPushButton* startButton = nullptr;
    QPushButton* hintButton = nullptr;
    QPushButton* askButton = nullptr;
    QPushButton* completeButton = nullptr;
    QPushButton* nextButton = nullptr;
    QPushButton* clearButton = nullptr;

    QAbstractButton* modeSegment(ChallengeMode mode) const;

private:
    void buildWindow();
    QWidget* buildModeControl();
    void applyPinPreference();
    void fillUnits(const QList<ChallengeUnitItem>& units);
    void fillLessons(const QList<ChallengeLessonItem>& lessons);
    void selectRow(QTableWidget* table, int row);
    void unitSelectionChanged();
    void lessonSelectionChanged();
    void showCleanupMenu();

    std::shared_ptr<Settings> m_settings;
    std::shared_ptr<AlertPresenter> m_alerts;
    std::unique_ptr<QWidget> m_panel;
    QWidget* m_topBar = nullptr;
    QToolButton* m_pinButton = nullptr;
    QButtonGroup* m_modeGroup = nullptr;
    NotificationCenter::Token m_pinObserver = 0;

    QList<ChallengeUnitItem> m_units;
    int m_shownLessonsUnit = -1;
    std::optional<QString> m_completionNote;
    bool m_isUpdatingSelection = false;
    bool m_isUpdatingMode = false;
};
