#include "backend/widgets/LoginWindowController.h"

#include "backend/LegalDocuments.h"
#include "platform/Queue.h"
#include "platform/Scheduler.h"
#include "ui/ApplicationQuitWatch.h"
#include "ui/WindowStyle.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using Color = WindowStyle::Color;

namespace {

const QString kRequestCodeTitle = QStringLiteral("获取验证码");

QString countdownTitle(int seconds)
{
    return QString::number(seconds) + QStringLiteral(" 秒后重发");
}

// The floating level of a panel that is not governed by the pin preference.
void makeFloating(QWidget* window)
{
    WindowStyle::setWindowLevel(window, 3, 257);
}

QPushButton* makeLinkButton(const QString& title)
{
    auto* button = new QPushButton(title);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, WindowStyle::color(Color::accent));
    button->setPalette(palette);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; }"));
    return button;
}

} // namespace

LoginWindowController::LoginWindowController(std::shared_ptr<Scheduler> scheduler, std::shared_ptr<MainQueue> mainQueue,
                                             QObject* parent)
    : QObject(parent), m_scheduler(std::move(scheduler)), m_mainQueue(std::move(mainQueue))
{
    ApplicationQuitWatch::install();
    buildWindow();
    resetToLoginStep();
}

LoginWindowController::~LoginWindowController()
{
    m_codeCountdownTimer.cancel();
    delete m_documentWindow.data();
}

void LoginWindowController::buildWindow()
{
    m_panel = std::make_unique<QWidget>(nullptr, Qt::Window);
    panel = m_panel.get();
    panel->setObjectName(QStringLiteral("loginPanel"));
    panel->setWindowTitle(QStringLiteral("登录柚柚"));
    panel->setAttribute(Qt::WA_QuitOnClose, false);
    WindowStyle::applyBaseFont(panel);
    makeFloating(panel);
    panel->installEventFilter(this);

    contentStack = new QVBoxLayout(panel);
    contentStack->setContentsMargins(28, 24, 28, 22);
    contentStack->setSpacing(12);

    headingLabel = new QLabel;
    headingLabel->setFont(WindowStyle::font(22, QFont::DemiBold));
    contentStack->addWidget(headingLabel);

    subtitleLabel = new QLabel;
    subtitleLabel->setFont(WindowStyle::font(13));
    subtitleLabel->setWordWrap(true);
    WindowStyle::setTextColor(subtitleLabel, Color::secondaryLabel);
    contentStack->addWidget(subtitleLabel);
    contentStack->addSpacing(4);

    loginGroup = new QWidget;
    loginGroup->setObjectName(QStringLiteral("loginGroup"));
    auto* group = new QVBoxLayout(loginGroup);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(10);

    auto* emailRow = new QHBoxLayout;
    emailRow->setSpacing(8);
    emailField = new QLineEdit;
    emailField->setPlaceholderText(QStringLiteral("用来收验证码"));
    emailField->setMinimumHeight(30);
    requestCodeButton = new QPushButton(kRequestCodeTitle);
    // Wide enough for "60 秒后重发" so the row does not jump while counting.
    requestCodeButton->setMinimumWidth(QFontMetrics(panel->font()).horizontalAdvance(countdownTitle(60)) + 28);
    emailRow->addWidget(emailField, 1);
    emailRow->addWidget(requestCodeButton);
    group->addLayout(emailRow);

    codeField = new QLineEdit;
    codeField->setPlaceholderText(QStringLiteral("邮件里的 6 位数字"));
    codeField->setMinimumHeight(30);
    group->addWidget(codeField);

    submitButton = new QPushButton(QStringLiteral("登录 / 注册"));
    submitButton->setMinimumHeight(32);
    group->addWidget(submitButton);

    auto* consentRow = new QHBoxLayout;
    consentRow->setSpacing(2);
    agreementCheckbox = new QCheckBox(QStringLiteral("我已阅读并同意"));
    termsButton = makeLinkButton(QStringLiteral("《用户协议》"));
    privacyButton = makeLinkButton(QStringLiteral("《隐私政策》"));
    consentRow->addWidget(agreementCheckbox);
    consentRow->addWidget(termsButton);
    consentRow->addWidget(privacyButton);
    consentRow->addStretch(1);
    group->addLayout(consentRow);
    contentStack->addWidget(loginGroup);

    statusLabel = new QLabel;
    statusLabel->setFont(WindowStyle::font(13));
    statusLabel->setWordWrap(true);
    statusLabel->setMinimumHeight(QFontMetrics(statusLabel->font()).lineSpacing() * 2);
    statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    contentStack->addWidget(statusLabel);

    browseButton = makeLinkButton(QStringLiteral("先看看课程"));
    contentStack->addWidget(browseButton, 0, Qt::AlignHCenter);

    connect(requestCodeButton, &QPushButton::clicked, this, &LoginWindowController::requestCodePressed);
    connect(submitButton, &QPushButton::clicked, this, &LoginWindowController::submitPressed);
    connect(termsButton, &QPushButton::clicked, this, [this] { documentPressed(Document::terms); });
    connect(privacyButton, &QPushButton::clicked, this, [this] { documentPressed(Document::privacy); });
    connect(browseButton, &QPushButton::clicked, this, &LoginWindowController::enterAppPressed);
    // Return in a field does what the button beside it does.
    connect(emailField, &QLineEdit::returnPressed, this, [this] {
        if (requestCodeButton->isEnabled()) requestCodePressed();
    });
    connect(codeField, &QLineEdit::returnPressed, this, &LoginWindowController::submitPressed);

    panel->setFixedWidth(420);
    panel->adjustSize();
}

void LoginWindowController::resetToLoginStep(const std::optional<QString>& message, bool isError,
                                             const std::optional<QString>& email)
{
    headingLabel->setText(QStringLiteral("登录 / 注册"));
    subtitleLabel->setText(QStringLiteral("输入邮箱，收验证码就能进。第一次用会自动创建账号，不用记密码。"));
    loginGroup->show();
    setStatus(message.value_or(QString()), isError);
    if (email) emailField->setText(*email);
}

void LoginWindowController::setStatus(const QString& text, bool isError)
{
    statusLabel->setText(text);
    WindowStyle::setTextColor(statusLabel, isError ? Color::systemRed : Color::secondaryLabel);
}

void LoginWindowController::setBusy(bool busy)
{
    // Disabling the focused field would move the focus away for good.
    if (busy) m_codeFieldHadFocus = codeField->hasFocus();
    m_isBusy = busy;
    requestCodeButton->setEnabled(!busy && m_codeCountdown <= 0);
    // One request at a time: a code cannot go out twice, nor the window be
    // left half-way through a sign-in.
    for (QWidget* control :
         {static_cast<QWidget*>(codeField), static_cast<QWidget*>(submitButton), static_cast<QWidget*>(browseButton)})
        control->setEnabled(!busy);
    if (!busy && m_codeFieldHadFocus) {
        codeField->setFocus();
        m_codeFieldHadFocus = false;
    }
}

void LoginWindowController::startCodeCountdown(int seconds)
{
    stopCodeCountdown();
    if (seconds <= 0) {
        requestCodeButton->setEnabled(!m_isBusy);
        return;
    }
    m_codeCountdown = seconds;
    requestCodeButton->setEnabled(false);
    requestCodeButton->setText(countdownTitle(seconds));
    scheduleCountdownTick();
}

void LoginWindowController::scheduleCountdownTick()
{
    QPointer<LoginWindowController> self(this);
    m_codeCountdownTimer = m_scheduler->after(m_mainQueue, 1.0, [self] {
        if (self) self->countdownTick();
    });
}

void LoginWindowController::countdownTick()
{
    m_codeCountdown -= 1;
    if (m_codeCountdown <= 0) {
        stopCodeCountdown();
        requestCodeButton->setEnabled(!m_isBusy);
        return;
    }
    requestCodeButton->setText(countdownTitle(m_codeCountdown));
    scheduleCountdownTick();
}

void LoginWindowController::stopCodeCountdown()
{
    m_codeCountdownTimer.cancel();
    m_codeCountdownTimer = {};
    m_codeCountdown = 0;
    requestCodeButton->setText(kRequestCodeTitle);
}

bool LoginWindowController::requireAgreement()
{
    if (agreementCheckbox->isChecked()) return true;
    setStatus(QStringLiteral("请先勾选同意《用户协议》和《隐私政策》。"), true);
    return false;
}

void LoginWindowController::requestCodePressed()
{
    // Return in the e-mail field reaches here even while a request runs.
    if (m_isBusy) return;
    const QString email = emailField->text().trimmed();
    if (email.isEmpty()) {
        setStatus(QStringLiteral("请先填邮箱。"), true);
        emailField->setFocus();
        return;
    }
    if (!requireAgreement()) return;
    if (onRequestCode) onRequestCode(email);
}

void LoginWindowController::submitPressed()
{
    if (m_isBusy) return;
    const QString email = emailField->text().trimmed();
    const QString code = codeField->text().trimmed();
    if (email.isEmpty() || code.isEmpty()) {
        setStatus(QStringLiteral("邮箱和验证码都要填。"), true);
        return;
    }
    if (!requireAgreement()) return;
    // Length and digits are the backend's to judge.
    if (onSubmitCode) onSubmitCode(email, code);
}

void LoginWindowController::documentPressed(Document document)
{
    const bool terms = document == Document::terms;
    if (!m_documentWindow) {
        // One document window at a time: the second document replaces the first.
        auto* window = new QWidget(nullptr, Qt::Window);
        window->setObjectName(QStringLiteral("legalDocumentWindow"));
        window->setAttribute(Qt::WA_QuitOnClose, false);
        WindowStyle::applyBaseFont(window);
        makeFloating(window);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        m_documentText = new QPlainTextEdit(window);
        m_documentText->setReadOnly(true);
        m_documentText->setFrameShape(QFrame::NoFrame);
        m_documentText->setFont(WindowStyle::font(14));
        m_documentText->document()->setDocumentMargin(18);
        layout->addWidget(m_documentText);
        window->resize(560, 620);
        m_documentWindow = window;
    }
    m_documentWindow->setWindowTitle(terms ? QStringLiteral("用户协议") : QStringLiteral("隐私政策"));
    m_documentText->setPlainText(terms ? LegalDocuments::terms() : LegalDocuments::privacyPolicy());
    WindowStyle::bringToFront(m_documentWindow);
}

void LoginWindowController::enterAppPressed()
{
    if (onEnterApp) onEnterApp();
}

void LoginWindowController::showWindow()
{
    WindowStyle::bringToFront(panel);
    emailField->setFocus();
}

void LoginWindowController::hideOnPurpose()
{
    m_isHidingOnPurpose = true;
    panel->close();
    m_isHidingOnPurpose = false;
}

bool LoginWindowController::isWindowVisible() const
{
    return panel->isVisible();
}

void LoginWindowController::windowWillClose()
{
    stopCodeCountdown();
    requestCodeButton->setEnabled(!m_isBusy);
    if (m_documentWindow) m_documentWindow->close();
    // Quitting closes every window; that is not the user leaving this one.
    if (!m_isHidingOnPurpose && !ApplicationQuitWatch::isQuitting() && onEnterApp) onEnterApp();
}

bool LoginWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == panel && event->type() == QEvent::Close) windowWillClose();
    return QObject::eventFilter(watched, event);
}
