#include "assistant/widgets/AssistantPanelController.h"

#include "core/HotKeyCodes.h"
#include "platform/Settings.h"
#include "ui/TitlebarPin.h"
#include "ui/WindowPinPreference.h"
#include "ui/WindowStyle.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>

#include <algorithm>

using Color = WindowStyle::Color;

namespace {

const QString kTranscriptPlaceholder = QStringLiteral("你说的话会显示在这里。");
const QString kAnswerPlaceholder = QStringLiteral("助手的回答会显示在这里。");
const QString kRecordTitle = QStringLiteral("录制快捷键");

struct StatePresentation {
    QString status;
    Color color;
    QString toggleTitle;
    bool voiceBusy;
};

StatePresentation presentation(const AssistantState& state)
{
    switch (state.kind()) {
    case AssistantState::Kind::idle:
        return {QStringLiteral("准备就绪"), Color::secondaryLabel, QStringLiteral("开始说话"), false};
    case AssistantState::Kind::listening:
        return {QStringLiteral("正在听，停顿约 2 秒后自动发送"), Color::systemBlue, QStringLiteral("立即发送"), true};
    case AssistantState::Kind::generating:
        return {QStringLiteral("正在回答"), Color::systemOrange, QStringLiteral("停止回答"), true};
    case AssistantState::Kind::speaking:
        return {QStringLiteral("正在朗读"), Color::systemGreen, QStringLiteral("停止朗读"), true};
    case AssistantState::Kind::failed:
        return {state.message(), Color::systemRed, QStringLiteral("开始说话"), false};
    }
    return {};
}

QLabel* makeLabel(const QString& text, int pointSize, QFont::Weight weight = QFont::Normal)
{
    auto* label = new QLabel(text);
    label->setFont(WindowStyle::font(pointSize, weight));
    return label;
}

QComboBox* makePopup(const QList<std::pair<QString, int>>& items)
{
    auto* popup = new QComboBox;
    for (const auto& [title, tag] : items)
        popup->addItem(title, tag);
    popup->setMinimumWidth(120);
    return popup;
}

void selectTag(QComboBox* popup, int tag)
{
    const int index = popup->findData(tag);
    if (index >= 0) popup->setCurrentIndex(index);
}

} // namespace

AssistantPanelController::AssistantPanelController(std::shared_ptr<Settings> settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings))
{
    buildWindow();
    pinButton();
    QPointer<AssistantPanelController> self(this);
    m_pinObserver = NotificationCenter::shared().addObserver(WindowPinPreference::didChangeNotification, [self] {
        if (self) self->applyPinPreference();
    });
    applyPinPreference();
    render(AssistantState::idle(), QString(), QString());
}

AssistantPanelController::~AssistantPanelController()
{
    NotificationCenter::shared().removeObserver(m_pinObserver);
    if (m_hotKeyMonitorInstalled && qApp) qApp->removeEventFilter(this);
}

void AssistantPanelController::buildWindow()
{
    m_panel = std::make_unique<QWidget>(nullptr, Qt::Window);
    panel = m_panel.get();
    panel->setObjectName(QStringLiteral("assistantPanel"));
    panel->setWindowTitle(QStringLiteral("柚柚"));
    const TitlebarPin::WindowFrame frame = TitlebarPin::layOutWindow(panel, 10);
    panel->installEventFilter(this);
    m_topBar = frame.topBar;
    QVBoxLayout* stack = frame.content;

    stack->addWidget(makeLabel(QStringLiteral("柚柚 - Mac 快捷键学习助手"), 22, QFont::DemiBold));

    brandSubtitleLabel = makeLabel(QStringLiteral("小白语音问答与闯关互动练习"), 12);
    WindowStyle::setTextColor(brandSubtitleLabel, Color::secondaryLabel);
    stack->addWidget(brandSubtitleLabel);

    statusLabel = makeLabel(QString(), 13, QFont::Medium);
    stack->addWidget(statusLabel);

    noticeLabel = makeLabel(QString(), 12);
    noticeLabel->setWordWrap(true);
    WindowStyle::setTextColor(noticeLabel, Color::systemOrange);
    noticeLabel->hide();
    stack->addWidget(noticeLabel);

    stack->addWidget(makeLabel(QStringLiteral("你说："), 13, QFont::DemiBold));

    transcriptLabel = makeLabel(QString(), 15);
    transcriptLabel->setWordWrap(true);
    transcriptLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    transcriptLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Four lines at most; a longer transcript is cut at a line boundary.
    transcriptLabel->setMaximumHeight(QFontMetrics(transcriptLabel->font()).lineSpacing() * 4);
    stack->addWidget(transcriptLabel);

    questionField = new QLineEdit;
    questionField->setObjectName(QStringLiteral("questionField"));
    questionField->setPlaceholderText(QStringLiteral("也可以在这里输入问题，按回车发送"));
    questionField->setFont(WindowStyle::font(14));
    // The clear button comes with the first text: the style reads its icon
    // through every image-format plugin, which would cost the start-up.
    connect(questionField, &QLineEdit::textChanged, this, [field = questionField](const QString& text) {
        if (!text.isEmpty()) field->setClearButtonEnabled(true);
    });
    questionField->installEventFilter(this);
    stack->addWidget(questionField);

    stack->addWidget(makeLabel(QStringLiteral("助手说："), 13, QFont::DemiBold));

    answerTextView = new QPlainTextEdit;
    answerTextView->setReadOnly(true);
    answerTextView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    answerTextView->setFont(WindowStyle::font(15));
    answerTextView->document()->setDocumentMargin(10);
    answerTextView->setFrameShape(QFrame::StyledPanel);
    answerTextView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    answerTextView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    answerTextView->setMinimumHeight(220);
    answerTextView->setFocusPolicy(Qt::ClickFocus);
    stack->addWidget(answerTextView, 1);

    auto addRow = [&](int spacing) {
        auto* row = new QHBoxLayout;
        row->setSpacing(spacing);
        stack->addLayout(row);
        return row;
    };
    // The captions of the settings rows share one width so their controls line up.
    const int captionWidth = QFontMetrics(WindowStyle::font(13)).horizontalAdvance(QStringLiteral("全局快捷键：")) + 2;
    auto caption = [&](const QString& text) {
        QLabel* label = makeLabel(text, 13);
        label->setFixedWidth(captionWidth);
        return label;
    };

    auto* talkRow = addRow(10);
    toggleButton = new QPushButton(QStringLiteral("开始说话"));
    clearButton = new QPushButton(QStringLiteral("清空对话"));
    helpButton = new QPushButton(QStringLiteral("帮助"));
    helpButton->setIcon(WindowStyle::symbol(QStringLiteral("questionmark.circle"), WindowStyle::color(Color::label)));
    helpButton->setToolTip(QStringLiteral("打开帮助中心"));
    challengeButton = new QPushButton(QStringLiteral("快捷键闯关"));
    challengeButton->setToolTip(QStringLiteral("打开闯关练习窗口"));
    talkRow->addWidget(toggleButton);
    talkRow->addWidget(clearButton);
    talkRow->addStretch(1);
    talkRow->addWidget(challengeButton);
    talkRow->addWidget(helpButton);

    auto* hotKeyRow = addRow(8);
    hotKeyLabel = makeLabel(QString(), 13);
    hotKeyLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    recordHotKeyButton = new QPushButton(kRecordTitle);
    saveHotKeyButton = new QPushButton(QStringLiteral("保存"));
    saveHotKeyButton->setEnabled(false);
    hotKeyRow->addWidget(caption(QStringLiteral("全局快捷键：")));
    hotKeyRow->addWidget(hotKeyLabel);
    hotKeyRow->addWidget(recordHotKeyButton);
    hotKeyRow->addWidget(saveHotKeyButton);
    hotKeyRow->addStretch(1);

    auto* accountRow = addRow(8);
    accountStatusLabel = makeLabel(QStringLiteral("未登录"), 13);
    loginButton = new QPushButton(QStringLiteral("登录"));
    logoutButton = new QPushButton(QStringLiteral("退出登录"));
    logoutButton->hide();
    logoutButton->setEnabled(false);
    accountRow->addWidget(caption(QStringLiteral("账号：")));
    accountRow->addWidget(accountStatusLabel);
    accountRow->addStretch(1);
    accountRow->addWidget(loginButton);
    accountRow->addWidget(logoutButton);

    auto* recognizerRow = addRow(8);
    recognizerProviderPopup = makePopup({{QStringLiteral("系统识别"), 0}, {QStringLiteral("增强识别"), 1}});
    recognizerRow->addWidget(caption(QStringLiteral("识别方式：")));
    recognizerRow->addWidget(recognizerProviderPopup);
    recognizerRow->addStretch(1);

    auto* voiceRow = addRow(8);
    voiceProviderPopup = makePopup({{QStringLiteral("增强语音"), 0}, {QStringLiteral("系统语音"), 1}});
    voiceRow->addWidget(caption(QStringLiteral("朗读方式：")));
    voiceRow->addWidget(voiceProviderPopup);
    voiceRow->addStretch(1);

    voiceStyleRow = new QWidget;
    voiceStyleRow->setObjectName(QStringLiteral("voiceStyleRow"));
    auto* styleRow = new QHBoxLayout(voiceStyleRow);
    styleRow->setContentsMargins(0, 0, 0, 0);
    styleRow->setSpacing(8);
    voiceStylePopup = makePopup({{QStringLiteral("自然女声"), 0}, {QStringLiteral("知性老师"), 1}});
    previewVoiceButton = new QPushButton(QStringLiteral("试听"));
    previewVoiceButton->setIcon(
        WindowStyle::symbol(QStringLiteral("speaker.wave.2"), WindowStyle::color(Color::label)));
    styleRow->addWidget(caption(QStringLiteral("声音：")));
    styleRow->addWidget(voiceStylePopup);
    styleRow->addWidget(previewVoiceButton);
    styleRow->addStretch(1);
    stack->addWidget(voiceStyleRow);

    // Controls forward to the controller's callbacks.
    connect(toggleButton, &QPushButton::clicked, this, [this] {
        if (onToggle) onToggle();
    });
    connect(clearButton, &QPushButton::clicked, this, [this] {
        if (onClear) onClear();
    });
    connect(loginButton, &QPushButton::clicked, this, [this] {
        if (onLogin) onLogin();
    });
    connect(logoutButton, &QPushButton::clicked, this, [this] {
        if (onLogout) onLogout();
    });
    connect(helpButton, &QPushButton::clicked, this, [this] {
        if (onHelp) onHelp();
    });
    connect(challengeButton, &QPushButton::clicked, this, [this] {
        if (onOpenChallenge) onOpenChallenge();
    });
    connect(previewVoiceButton, &QPushButton::clicked, this, [this] {
        if (onPreviewVoice) onPreviewVoice();
    });
    connect(recordHotKeyButton, &QPushButton::clicked, this, &AssistantPanelController::recordHotKeyPressed);
    connect(saveHotKeyButton, &QPushButton::clicked, this, &AssistantPanelController::saveHotKeyPressed);
    connect(recognizerProviderPopup, &QComboBox::activated, this, &AssistantPanelController::recognizerProviderChosen);
    connect(voiceProviderPopup, &QComboBox::activated, this, &AssistantPanelController::voiceProviderChosen);
    connect(voiceStylePopup, &QComboBox::activated, this, &AssistantPanelController::voiceStyleChosen);

    // Return is the talk button's key wherever the focus is in the window,
    // except in the question field, where it sends what was typed.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), panel);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (questionField->hasFocus())
                submitTypedQuestion();
            else
                toggleButton->click();
        });
    }

    // The window opens with the talk button focused, so that Return talks;
    // the question field takes the focus when the user goes there.
    toggleButton->setFocus();

    m_topBar->setMinimumWidth(0);
    panel->resize(660, 720 + m_topBar->height());
}

QToolButton* AssistantPanelController::pinButton()
{
    if (!m_pinButton) {
        m_pinButton = TitlebarPin::makePreferenceButton(m_topBar, m_settings);
        pinAccessory = m_pinButton->parentWidget();
    }
    return m_pinButton;
}

void AssistantPanelController::applyPinPreference()
{
    TitlebarPin::apply(panel, pinButton(), WindowPinPreference::isPinned(*m_settings));
}

void AssistantPanelController::render(const AssistantState& state, const QString& transcript, const QString& answer)
{
    const StatePresentation look = presentation(state);
    statusLabel->setText(look.status);
    WindowStyle::setTextColor(statusLabel, look.color);
    toggleButton->setText(look.toggleTitle);
    toggleButton->setEnabled(true);
    m_isVoiceBusy = look.voiceBusy;

    transcriptLabel->setText(transcript.isEmpty() ? kTranscriptPlaceholder : transcript);
    WindowStyle::setTextColor(transcriptLabel, transcript.isEmpty() ? Color::secondaryLabel : Color::label);
    setAnswerText(answer.isEmpty() ? kAnswerPlaceholder : answer, answer.isEmpty());
    updatePreviewAvailability();
}

void AssistantPanelController::setAnswerText(const QString& text, bool placeholder)
{
    QPalette palette = answerTextView->palette();
    palette.setColor(QPalette::Text, WindowStyle::color(placeholder ? Color::secondaryLabel : Color::label));
    answerTextView->setPalette(palette);

    const QString current = answerTextView->toPlainText();
    if (current == text) return;
    QScrollBar* bar = answerTextView->verticalScrollBar();
    const bool followingEnd = bar->value() >= bar->maximum() - 2;
    if (!current.isEmpty() && text.startsWith(current)) {
        // A streamed answer grows at its end: append, and keep following it
        // if the reader was at the bottom.
        const int keep = bar->value();
        QTextCursor cursor(answerTextView->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text.mid(current.size()));
        bar->setValue(followingEnd ? bar->maximum() : keep);
        return;
    }
    answerTextView->setPlainText(text);
}

void AssistantPanelController::updatePreviewAvailability()
{
    voiceStyleRow->setVisible(m_isEnhancedVoiceSelected);
    voiceStylePopup->setEnabled(m_isEnhancedVoiceSelected);
    previewVoiceButton->setEnabled(m_isEnhancedVoiceSelected && !m_isVoiceBusy);
    previewVoiceButton->setToolTip(m_isEnhancedVoiceSelected ? QStringLiteral("试听当前声音")
                                                             : QStringLiteral("系统语音由 macOS 设置决定"));
}

void AssistantPanelController::setNotice(const QString& text)
{
    noticeLabel->setText(text);
    noticeLabel->setHidden(text.isEmpty());
}

void AssistantPanelController::setAccountStatus(const QString& text, AccountStatusTone tone, const QString& toolTip)
{
    accountStatusLabel->setText(text);
    accountStatusLabel->setToolTip(toolTip);
    switch (tone) {
    case AccountStatusTone::signedIn:
        WindowStyle::setTextColor(accountStatusLabel, Color::systemGreen);
        break;
    case AccountStatusTone::signedOut:
        WindowStyle::setTextColor(accountStatusLabel, Color::secondaryLabel);
        break;
    case AccountStatusTone::expired:
        WindowStyle::setTextColor(accountStatusLabel, Color::systemRed);
        break;
    }
}

void AssistantPanelController::setLoginButton(bool visible, bool enabled)
{
    loginButton->setVisible(visible);
    loginButton->setEnabled(enabled);
}

void AssistantPanelController::setLogoutButton(bool visible, bool enabled)
{
    logoutButton->setVisible(visible);
    logoutButton->setEnabled(enabled);
}

void AssistantPanelController::selectRecognizerProvider(RecognizerProvider provider)
{
    selectTag(recognizerProviderPopup, static_cast<int>(provider));
}

void AssistantPanelController::selectVoiceProvider(VoiceProvider provider)
{
    const int tag = static_cast<int>(provider);
    if (tag != 0 && tag != 1) return;
    selectTag(voiceProviderPopup, tag);
    m_isEnhancedVoiceSelected = tag == 0;
    updatePreviewAvailability();
}

void AssistantPanelController::selectVoiceStyle(AssistantVoiceStyle style)
{
    selectTag(voiceStylePopup, static_cast<int>(style));
}

void AssistantPanelController::recognizerProviderChosen(int index)
{
    const int tag = recognizerProviderPopup->itemData(index).toInt();
    if (tag != 0 && tag != 1) return;
    if (onRecognizerProviderChange) onRecognizerProviderChange(static_cast<RecognizerProvider>(tag));
}

void AssistantPanelController::voiceProviderChosen(int index)
{
    const int tag = voiceProviderPopup->itemData(index).toInt();
    if (tag != 0 && tag != 1) return;
    m_isEnhancedVoiceSelected = tag == 0;
    updatePreviewAvailability();
    if (onVoiceProviderChange) onVoiceProviderChange(static_cast<VoiceProvider>(tag));
}

void AssistantPanelController::voiceStyleChosen(int index)
{
    const int tag = voiceStylePopup->itemData(index).toInt();
    if (tag != 0 && tag != 1) return;
    if (onVoiceStyleChange) onVoiceStyleChange(static_cast<AssistantVoiceStyle>(tag));
}

void AssistantPanelController::showWindow()
{
    WindowStyle::bringToFront(panel);
}

void AssistantPanelController::focusQuestionField()
{
    showWindow();
    questionField->setFocus(Qt::OtherFocusReason);
    questionField->selectAll();
}

void AssistantPanelController::submitTypedQuestion()
{
    const QString question = questionField->text().trimmed();
    if (question.isEmpty()) return;
    if (m_typedQuestions.isEmpty() || m_typedQuestions.last() != question) m_typedQuestions.append(question);
    m_recallIndex = m_typedQuestions.size();
    questionField->clear();
    if (onAsk) onAsk(question);
}

void AssistantPanelController::recallTypedQuestion(int step)
{
    if (m_typedQuestions.isEmpty()) return;
    m_recallIndex = std::clamp<qsizetype>(m_recallIndex + step, 0, m_typedQuestions.size());
    questionField->setText(m_recallIndex < m_typedQuestions.size() ? m_typedQuestions.at(m_recallIndex) : QString());
}

void AssistantPanelController::hideWindow()
{
    // A recording must not keep swallowing keys behind a hidden window.
    if (m_isRecordingHotKey) cancelHotKeyRecording();
    panel->hide();
}

bool AssistantPanelController::isWindowVisible() const
{
    return panel->isVisible();
}

// MARK: hot-key recording

void AssistantPanelController::recordHotKeyPressed()
{
    if (m_isRecordingHotKey) {
        cancelHotKeyRecording();
        return;
    }
    showWindow();
    m_pendingHotKey.reset();
    m_isRecordingHotKey = true;
    hotKeyLabel->setText(QStringLiteral("请按下新的组合键…"));
    recordHotKeyButton->setText(QStringLiteral("取消录制"));
    saveHotKeyButton->setEnabled(false);
    // Every key press of the application passes here while recording.
    if (!m_hotKeyMonitorInstalled) {
        qApp->installEventFilter(this);
        m_hotKeyMonitorInstalled = true;
    }
}

void AssistantPanelController::saveHotKeyPressed()
{
    if (!m_pendingHotKey) return;
    const auto [keyCode, modifiers] = *m_pendingHotKey;
    stopHotKeyRecording();
    m_pendingHotKey.reset();
    saveHotKeyButton->setEnabled(false);
    if (onHotKeySave) onHotKeySave(keyCode, modifiers);
}

void AssistantPanelController::handleRecordingKey(const QKeyEvent* event)
{
    if (event->isAutoRepeat()) return;
    const auto keyCode = HotKeyCodes::macKeyCode(event->key(), event->modifiers());
    if (!keyCode || HotKeyCodes::isModifierKey(*keyCode)) return;
    const quint32 modifiers = HotKeyCodes::carbonModifiers(event->modifiers());
    if (modifiers == 0) return;
    m_pendingHotKey = std::make_pair(*keyCode, modifiers);
    hotKeyLabel->setText(HotKeyCodes::label(*keyCode, modifiers));
    saveHotKeyButton->setEnabled(true);
}

void AssistantPanelController::stopHotKeyRecording()
{
    if (m_hotKeyMonitorInstalled) {
        qApp->removeEventFilter(this);
        m_hotKeyMonitorInstalled = false;
    }
    m_isRecordingHotKey = false;
    recordHotKeyButton->setText(kRecordTitle);
}

void AssistantPanelController::cancelHotKeyRecording()
{
    stopHotKeyRecording();
    m_pendingHotKey.reset();
    saveHotKeyButton->setEnabled(false);
    hotKeyLabel->setText(m_currentHotKeyLabel);
}

void AssistantPanelController::setHotKeyLabel(const QString& text)
{
    stopHotKeyRecording();
    m_pendingHotKey.reset();
    saveHotKeyButton->setEnabled(false);
    m_currentHotKeyLabel = text;
    hotKeyLabel->setText(text);
}

bool AssistantPanelController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == questionField && event->type() == QEvent::KeyPress && !m_isRecordingHotKey) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            recallTypedQuestion(key == Qt::Key_Up ? -1 : 1);
            return true;
        }
    }
    if (watched == panel && event->type() == QEvent::Close) {
        // Closing only hides the window; it ends a recording first.
        if (m_isRecordingHotKey) cancelHotKeyRecording();
        return false;
    }
    if (m_isRecordingHotKey) {
        if (event->type() == QEvent::ShortcutOverride) {
            // Claim the key so no shortcut (Return included) fires while recording.
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            handleRecordingKey(static_cast<QKeyEvent*>(event));
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
