#pragma once

#include "assistant/AssistantPanel.h"
#include "platform/NotificationCenter.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QWidget;
class Settings;

// The assistant's main window "柚柚": what the user said, the answer, the
// state, notices, the account and the voice settings. Every control forwards
// to a callback; the assistant controller pushes state in. The window lives
// for the whole process; closing only hides it.
class AssistantPanelController : public QObject, public AssistantPanel {
    Q_OBJECT
public:
    // `settings` holds the shared window pin preference.
    explicit AssistantPanelController(std::shared_ptr<Settings> settings, QObject* parent = nullptr);
    ~AssistantPanelController() override;

    void render(const AssistantState& state, const QString& transcript, const QString& answer) override;
    void setNotice(const QString& text) override;
    void setHotKeyLabel(const QString& text) override;
    void setAccountStatus(const QString& text, AccountStatusTone tone, const QString& toolTip) override;
    void setLoginButton(bool visible, bool enabled) override;
    void setLogoutButton(bool visible, bool enabled) override;
    void selectRecognizerProvider(RecognizerProvider provider) override;
    void selectVoiceProvider(VoiceProvider provider) override;
    void selectVoiceStyle(AssistantVoiceStyle style) override;
    void showWindow() override;
    void focusQuestionField() override;
    void hideWindow() override;
    bool isWindowVisible() const override;

    bool isEnhancedVoiceSelected() const { return m_isEnhancedVoiceSelected; }
    bool isVoiceBusy() const { return m_isVoiceBusy; }
    bool isRecordingHotKey() const { return m_isRecordingHotKey; }
    std::optional<std::pair<quint32, quint32>> pendingHotKey() const { return m_pendingHotKey; }
    QString currentHotKeyLabel() const { return m_currentHotKeyLabel; }

    // The pin button in the window's top bar, created on first use.
    QToolButton* pinButton();

    // The window and its controls.
    QWidget* panel = nullptr;
    QWidget* pinAccessory = nullptr;
    QLabel* brandSubtitleLabel = nullptr;
    QLabel* statusLabel = nullptr;
    QLabel* noticeLabel = nullptr;
    QLabel* transcriptLabel = nullptr;
    QLineEdit* questionField = nullptr;
    QPushButton* challengeButton = nullptr;
    QLabel* accountStatusLabel = nullptr;
    QPlainTextEdit* answerTextView = nullptr;
    QPushButton* toggleButton = nullptr;
    QPushButton* clearButton = nullptr;
    QPushButton* loginButton = nullptr;
    QPushButton* logoutButton = nullptr;
    QPushButton* helpButton = nullptr;
    QComboBox* voiceProviderPopup = nullptr;
    QComboBox* voiceStylePopup = nullptr;
    QComboBox* recognizerProviderPopup = nullptr;
    QPushButton* previewVoiceButton = nullptr;
    QWidget* voiceStyleRow = nullptr;
    QLabel* hotKeyLabel = nullptr;
    QPushButton* recordHotKeyButton = nullptr;
    QPushButton* saveHotKeyButton = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void applyPinPreference();
    void updatePreviewAvailability();
    void setAnswerText(const QString& text, bool placeholder);

    void recordHotKeyPressed();
    void saveHotKeyPressed();
    void handleRecordingKey(const class QKeyEvent* event);
    void stopHotKeyRecording();
    void cancelHotKeyRecording();

    void recognizerProviderChosen(int index);
    void voiceProviderChosen(int index);
    void voiceStyleChosen(int index);

    // Return in the question field; Up and Down walk through the questions
    // typed before.
    void submitTypedQuestion();
    void recallTypedQuestion(int step);

    std::shared_ptr<Settings> m_settings;
    std::unique_ptr<QWidget> m_panel;
    QWidget* m_topBar = nullptr;
    QToolButton* m_pinButton = nullptr;
    NotificationCenter::Token m_pinObserver = 0;

    bool m_isEnhancedVoiceSelected = true;
    bool m_isVoiceBusy = false;
    bool m_isRecordingHotKey = false;
    bool m_hotKeyMonitorInstalled = false;
    std::optional<std::pair<quint32, quint32>> m_pendingHotKey;
    QString m_currentHotKeyLabel;
    QStringList m_typedQuestions;
    qsizetype m_recallIndex = 0; // == size(): the field holds a new question
};
