#pragma once

#include "backend/LoginWindow.h"
#include "platform/Cancelable.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class MainQueue;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class Scheduler;

// The small floating sign-in window: e-mail, the six-digit code from the
// mail, consent to the user agreement and the privacy policy, and a status
// line. It checks the input and reports intent; the assistant controller
// makes the backend calls. The resend countdown runs on `scheduler`.
class LoginWindowController : public QObject, public LoginWindow {
    Q_OBJECT
public:
    enum class Document { terms, privacy };

    LoginWindowController(std::shared_ptr<Scheduler> scheduler, std::shared_ptr<MainQueue> mainQueue,
                          QObject* parent = nullptr);
    ~LoginWindowController() override;

    void resetToLoginStep(const std::optional<QString>& message = std::nullopt, bool isError = false,
                          const std::optional<QString>& email = std::nullopt) override;
    void setStatus(const QString& text, bool isError) override;
    void setBusy(bool busy) override;
    void startCodeCountdown(int seconds) override;
    void stopCodeCountdown() override;
    void showWindow() override;
    void hideOnPurpose() override;
    bool isWindowVisible() const override;

    // Button actions.
    void requestCodePressed();
    void submitPressed();
    void documentPressed(Document document);
    void enterAppPressed();

    int codeCountdown() const { return m_codeCountdown; }
    bool isHidingOnPurpose() const { return m_isHidingOnPurpose; }
    // The open legal document window, if any.
    QWidget* documentWindow() const { return m_documentWindow; }
    QPlainTextEdit* documentTextView() const { return m_documentText; }

    QWidget* panel = nullptr;
    QWidget* loginGroup = nullptr;
    QVBoxLayout* contentStack = nullptr;
    QLabel* headingLabel = nullptr;
    QLabel* subtitleLabel = nullptr;
    QLabel* statusLabel = nullptr;
    QLineEdit* emailField = nullptr;
    QPushButton* requestCodeButton = nullptr;
    QLineEdit* codeField = nullptr;
    QPushButton* submitButton = nullptr;
    QCheckBox* agreementCheckbox = nullptr;
    QPushButton* termsButton = nullptr;
    QPushButton* privacyButton = nullptr;
    QPushButton* browseButton = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    bool requireAgreement();
    void scheduleCountdownTick();
    void countdownTick();
    void windowWillClose();

    std::shared_ptr<Scheduler> m_scheduler;
    std::shared_ptr<MainQueue> m_mainQueue;
    std::unique_ptr<QWidget> m_panel;
    QPointer<QWidget> m_documentWindow;
    QPlainTextEdit* m_documentText = nullptr;
    Cancelable m_codeCountdownTimer;
    int m_codeCountdown = 0;
    bool m_codeFieldHadFocus = false;
    bool m_isBusy = false;
    bool m_isHidingOnPurpose = false;
};
