#include "assistant/widgets/AssistantPanelController.h"
#include "platform/testing/MemorySettings.h"
#include "ui/WindowPinPreference.h"
#include "ui/WindowStyle.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

// What Qt's own test library uses to put a key through the shortcut map
// exactly as a key from the window system would.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

enum class RecognizerProvider : int { system = 0, doubao = 1 };
enum class VoiceProvider : int { doubao = 0, system = 1 };
enum class AssistantVoiceStyle : int { naturalFemale = 0, classicFemale = 1 };

namespace {

using Color = WindowStyle::Color;

// A key press as the user makes it: shortcuts first, then the focus widget.
void pressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
{
    const QString text =
        (key >= 0x20 && key < 0x7f && !(modifiers & ~Qt::ShiftModifier)) ? QString(QChar(key)) : QString();
    if (qt_sendShortcutOverrideEvent(target, 0, key, modifiers, text, autoRepeat, 1)) return;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text, autoRepeat);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text, autoRepeat);
    QApplication::sendEvent(target, &release);
}

void choose(QComboBox* popup, const QString& title)
{
    const int index = popup->findText(title);
    ASSERT_GE(index, 0) << title.toStdString();
    popup->setCurrentIndex(index);
    Q_EMIT popup->activated(index);
}

class AssistantPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = std::make_shared<MemorySettings>();
        panel = std::make_unique<AssistantPanelController>(settings);
    }

    void showAndActivate()
    {
        panel->showWindow();
        QApplication::setActiveWindow(panel->panel);
        QApplication::processEvents();
    }

    std::shared_ptr<MemorySettings> settings;
    std::unique_ptr<AssistantPanelController> panel;
};

TEST_F(AssistantPanelTest, RenderShowsEachStateAsTheTableSays)
{
    struct Case {
        AssistantState state;
        const char* status;
        Color color;
        const char* toggleTitle;
        bool busy;
    };
    const Case cases[] = {
        {AssistantState::idle(), "准备就绪", Color::secondaryLabel, "开始说话", false},
        {AssistantState::listening(), "正在听，停顿约 2 秒后自动发送", Color::systemBlue, "立即发送", true},
        {AssistantState::generating(), "正在回答", Color::systemOrange, "停止回答", true},
        {AssistantState::speaking(), "正在朗读", Color::systemGreen, "停止朗读", true},
        {AssistantState::failed(QStringLiteral("还没有登录账号")), "还没有登录账号", Color::systemRed, "开始说话",
         false},
    };
    for (const Case& c : cases) {
        panel->render(c.state, QStringLiteral("问题"), QStringLiteral("回答"));
        SCOPED_TRACE(c.status);
        EXPECT_EQ(panel->statusLabel->text(), QString::fromUtf8(c.status));
        EXPECT_EQ(WindowStyle::textColor(panel->statusLabel), WindowStyle::color(c.color));
        EXPECT_EQ(panel->toggleButton->text(), QString::fromUtf8(c.toggleTitle));
        EXPECT_TRUE(panel->toggleButton->isEnabled());
        EXPECT_EQ(panel->isVoiceBusy(), c.busy);
        // The preview is offered only while the assistant is quiet.
        EXPECT_EQ(panel->previewVoiceButton->isEnabled(), !c.busy);
    }
}

TEST_F(AssistantPanelTest, EmptyTextsShowTheirPlaceholders)
{
    EXPECT_EQ(panel->transcriptLabel->text(), QStringLiteral("你说的话会显示在这里。"));
    EXPECT_EQ(panel->answerTextView->toPlainText(), QStringLiteral("助手的回答会显示在这里。"));

    panel->render(AssistantState::generating(), QStringLiteral("怎么截图？"), QStringLiteral("按 Command"));
    EXPECT_EQ(panel->transcriptLabel->text(), QStringLiteral("怎么截图？"));
    EXPECT_EQ(panel->answerTextView->toPlainText(), QStringLiteral("按 Command"));
    // A streamed answer grows in place.
    panel->render(AssistantState::generating(), QStringLiteral("怎么截图？"),
                  QStringLiteral("按 Command + Shift + 3。"));
    EXPECT_EQ(panel->answerTextView->toPlainText(), QStringLiteral("按 Command + Shift + 3。"));

    panel->render(AssistantState::idle(), QString(), QStringLiteral("对话已经清空。"));
    EXPECT_EQ(panel->transcriptLabel->text(), QStringLiteral("你说的话会显示在这里。"));
    EXPECT_EQ(panel->answerTextView->toPlainText(), QStringLiteral("对话已经清空。"));
    panel->render(AssistantState::idle(), QString(), QString());
    EXPECT_EQ(panel->answerTextView->toPlainText(), QStringLiteral("助手的回答会显示在这里。"));
}

TEST_F(AssistantPanelTest, FirstStartShowsTheDefaultsWithPreviewAvailable)
{
    EXPECT_EQ(panel->recognizerProviderPopup->currentText(), QStringLiteral("系统识别"));
    EXPECT_EQ(panel->voiceProviderPopup->currentText(), QStringLiteral("增强语音"));
    EXPECT_EQ(panel->voiceStylePopup->currentText(), QStringLiteral("自然女声"));
    EXPECT_FALSE(panel->voiceStyleRow->isHidden());
    EXPECT_TRUE(panel->voiceStylePopup->isEnabled());
    EXPECT_TRUE(panel->previewVoiceButton->isEnabled());
    EXPECT_EQ(panel->previewVoiceButton->toolTip(), QStringLiteral("试听当前声音"));
    EXPECT_EQ(panel->statusLabel->text(), QStringLiteral("准备就绪"));
    EXPECT_EQ(panel->accountStatusLabel->text(), QStringLiteral("未登录"));
    EXPECT_TRUE(panel->logoutButton->isHidden());
    EXPECT_FALSE(panel->logoutButton->isEnabled());
    EXPECT_FALSE(panel->saveHotKeyButton->isEnabled());
    EXPECT_TRUE(panel->noticeLabel->isHidden());
    EXPECT_EQ(panel->panel->windowTitle(), QStringLiteral("柚柚"));
}

TEST_F(AssistantPanelTest, ChoosingTheSystemVoiceHidesTheStyleAndThePreview)
{
    std::vector<int> chosen;
    panel->onVoiceProviderChange = [&](VoiceProvider p) {
        // The availability is already updated when the controller hears of it.
        EXPECT_EQ(panel->voiceStyleRow->isHidden(), p == VoiceProvider::system);
        chosen.push_back(static_cast<int>(p));
    };
    choose(panel->voiceProviderPopup, QStringLiteral("系统语音"));
    EXPECT_TRUE(panel->voiceStyleRow->isHidden());
    EXPECT_FALSE(panel->voiceStylePopup->isEnabled());
    EXPECT_FALSE(panel->previewVoiceButton->isEnabled());
    EXPECT_EQ(panel->previewVoiceButton->toolTip(), QStringLiteral("系统语音由 macOS 设置决定"));
    // Quiet again does not bring the preview back for the system voice.
    panel->render(AssistantState::idle(), QString(), QString());
    EXPECT_FALSE(panel->previewVoiceButton->isEnabled());

    choose(panel->voiceProviderPopup, QStringLiteral("增强语音"));
    EXPECT_FALSE(panel->voiceStyleRow->isHidden());
    EXPECT_TRUE(panel->previewVoiceButton->isEnabled());
    EXPECT_EQ(chosen, (std::vector<int>{1, 0}));
}

TEST_F(AssistantPanelTest, SelectingFromStoredSettingsCallsNothingButUpdatesAvailability)
{
    int calls = 0;
    panel->onVoiceProviderChange = [&](VoiceProvider) { ++calls; };
    panel->onRecognizerProviderChange = [&](RecognizerProvider) { ++calls; };
    panel->onVoiceStyleChange = [&](AssistantVoiceStyle) { ++calls; };

    panel->selectRecognizerProvider(RecognizerProvider::doubao);
    panel->selectVoiceProvider(VoiceProvider::system);
    panel->selectVoiceStyle(AssistantVoiceStyle::classicFemale);
    EXPECT_EQ(panel->recognizerProviderPopup->currentText(), QStringLiteral("增强识别"));
    EXPECT_EQ(panel->voiceProviderPopup->currentText(), QStringLiteral("系统语音"));
    EXPECT_EQ(panel->voiceStylePopup->currentText(), QStringLiteral("知性老师"));
    EXPECT_FALSE(panel->isEnhancedVoiceSelected());
    EXPECT_TRUE(panel->voiceStyleRow->isHidden());
    EXPECT_EQ(calls, 0);
}

TEST_F(AssistantPanelTest, PopupsReportTheChosenCase)
{
    std::vector<int> recognizers, styles;
    panel->onRecognizerProviderChange = [&](RecognizerProvider p) { recognizers.push_back(static_cast<int>(p)); };
    panel->onVoiceStyleChange = [&](AssistantVoiceStyle s) { styles.push_back(static_cast<int>(s)); };
    choose(panel->recognizerProviderPopup, QStringLiteral("增强识别"));
    choose(panel->recognizerProviderPopup, QStringLiteral("系统识别"));
    choose(panel->voiceStylePopup, QStringLiteral("知性老师"));
    choose(panel->voiceStylePopup, QStringLiteral("自然女声"));
    EXPECT_EQ(recognizers, (std::vector<int>{1, 0}));
    EXPECT_EQ(styles, (std::vector<int>{1, 0}));
}

TEST_F(AssistantPanelTest, ButtonsForwardToTheirCallbacks)
{
    QStringList calls;
    panel->onToggle = [&] { calls << QStringLiteral("toggle"); };
    panel->onClear = [&] { calls << QStringLiteral("clear"); };
    panel->onLogin = [&] { calls << QStringLiteral("login"); };
    panel->onLogout = [&] { calls << QStringLiteral("logout"); };
    panel->onHelp = [&] { calls << QStringLiteral("help"); };
    panel->onPreviewVoice = [&] { calls << QStringLiteral("preview"); };
    panel->onOpenChallenge = [&] { calls << QStringLiteral("challenge"); };
    panel->setLogoutButton(true, true);
    for (QPushButton* button : {panel->toggleButton, panel->clearButton, panel->loginButton, panel->logoutButton,
                                panel->helpButton, panel->previewVoiceButton, panel->challengeButton})
        button->click();
    EXPECT_EQ(calls.join(QLatin1Char(' ')), QStringLiteral("toggle clear login logout help preview challenge"));
    EXPECT_EQ(panel->challengeButton->text(), QStringLiteral("快捷键闯关"));
    EXPECT_EQ(panel->helpButton->toolTip(), QStringLiteral("打开帮助中心"));
    EXPECT_FALSE(panel->helpButton->icon().isNull());
}

TEST_F(AssistantPanelTest, ReturnTogglesLikeTheTalkButton)
{
    int toggles = 0;
    panel->onToggle = [&] { ++toggles; };
    showAndActivate();
    pressKey(panel->answerTextView, Qt::Key_Return);
    EXPECT_EQ(toggles, 1);
    pressKey(panel->panel, Qt::Key_Return);
    EXPECT_EQ(toggles, 2);
}

TEST_F(AssistantPanelTest, QuestionFieldSendsWithReturnAndRecallsWithUp)
{
    QStringList asked;
    int toggles = 0;
    panel->onAsk = [&](const QString& question) { asked << question; };
    panel->onToggle = [&] { ++toggles; };
    showAndActivate();
    EXPECT_EQ(panel->questionField->placeholderText(), QStringLiteral("也可以在这里输入问题，按回车发送"));

    panel->focusQuestionField();
    QApplication::processEvents();
    ASSERT_TRUE(panel->questionField->hasFocus());
    EXPECT_TRUE(panel->isWindowVisible());

    // Return in an empty (or blank) field does nothing, not even the talk button.
    pressKey(panel->questionField, Qt::Key_Return);
    panel->questionField->setText(QStringLiteral("   "));
    EXPECT_TRUE(panel->questionField->isClearButtonEnabled()) << "text in the field brings its clear button";
    pressKey(panel->questionField, Qt::Key_Enter);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(toggles, 0);

    for (const QString& text : {QStringLiteral("  怎么复制 "), QStringLiteral("怎么截图")}) {
        panel->questionField->setText(text);
        pressKey(panel->questionField, Qt::Key_Return);
    }
    EXPECT_EQ(asked, (QStringList{QStringLiteral("怎么复制"), QStringLiteral("怎么截图")}));
    EXPECT_TRUE(panel->questionField->text().isEmpty());

    // Up walks back through what was asked, Down forward to an empty field.
    const std::pair<int, QString> walk[] = {{Qt::Key_Up, QStringLiteral("怎么截图")},
                                            {Qt::Key_Up, QStringLiteral("怎么复制")},
                                            {Qt::Key_Up, QStringLiteral("怎么复制")},
                                            {Qt::Key_Down, QStringLiteral("怎么截图")},
                                            {Qt::Key_Down, QString()}};
    for (const auto& [key, expected] : walk) {
        pressKey(panel->questionField, key);
        EXPECT_EQ(panel->questionField->text(), expected);
    }
    pressKey(panel->questionField, Qt::Key_Up);
    pressKey(panel->questionField, Qt::Key_Return);
    EXPECT_EQ(asked.last(), QStringLiteral("怎么截图"));

    // Elsewhere in the window Return is still the talk button.
    panel->toggleButton->setFocus();
    pressKey(panel->answerTextView, Qt::Key_Return);
    EXPECT_EQ(toggles, 1);
}

TEST_F(AssistantPanelTest, NoticeLineIsHiddenWhileEmpty)
{
    panel->setNotice(QStringLiteral("网络不可用，已自动改用系统识别。"));
    EXPECT_FALSE(panel->noticeLabel->isHidden());
    EXPECT_EQ(panel->noticeLabel->text(), QStringLiteral("网络不可用，已自动改用系统识别。"));
    panel->setNotice(QString());
    EXPECT_TRUE(panel->noticeLabel->isHidden());
}

class HotKeyRecordingTest : public AssistantPanelTest {
protected:
    void SetUp() override
    {
        AssistantPanelTest::SetUp();
        panel->setHotKeyLabel(QStringLiteral("Control + Option + 空格"));
        panel->onHotKeySave = [this](quint32 code, quint32 modifiers) { saved.emplace_back(code, modifiers); };
        panel->onToggle = [this] { ++toggles; };
        showAndActivate();
    }

    std::vector<std::pair<quint32, quint32>> saved;
    int toggles = 0;
};

TEST_F(HotKeyRecordingTest, RecordsAndSavesCommandShiftK)
{
    panel->recordHotKeyButton->click();
    EXPECT_TRUE(panel->isRecordingHotKey());
    EXPECT_EQ(panel->hotKeyLabel->text(), QStringLiteral("请按下新的组合键…"));
    EXPECT_EQ(panel->recordHotKeyButton->text(), QStringLiteral("取消录制"));
    EXPECT_FALSE(panel->saveHotKeyButton->isEnabled());

    // Holding the modifiers first changes nothing.
    pressKey(panel->panel, Qt::Key_Meta, Qt::MetaModifier);
    pressKey(panel->panel, Qt::Key_Shift, Qt::MetaModifier | Qt::ShiftModifier);
    EXPECT_EQ(panel->hotKeyLabel->text(), QStringLiteral("请按下新的组合键…"));
    EXPECT_FALSE(panel->saveHotKeyButton->isEnabled());

    pressKey(panel->panel, Qt::Key_K, Qt::MetaModifier | Qt::ShiftModifier);
    EXPECT_EQ(panel->hotKeyLabel->text(), QStringLiteral("Command + Shift + K"));
    EXPECT_TRUE(panel->saveHotKeyButton->isEnabled());
    ASSERT_TRUE(panel->pendingHotKey());
    EXPECT_EQ(*panel->pendingHotKey(), std::make_pair(quint32(40), quint32(0x300)));

    panel->saveHotKeyButton->click();
    EXPECT_EQ(saved, (std::vector<std::pair<quint32, quint32>>{{40, 0x300}}));
    EXPECT_FALSE(panel->isRecordingHotKey());
    EXPECT_EQ(panel->recordHotKeyButton->text(), QStringLiteral("录制快捷键"));

    // The owner confirms with the new label; keys pass through again.
    panel->setHotKeyLabel(QStringLiteral("Command + Shift + K"));
    pressKey(panel->panel, Qt::Key_Return);
    EXPECT_EQ(toggles, 1);
}

TEST_F(HotKeyRecordingTest, KeysThatAreNotCombinationsAreSwallowedAndChangeNothing)
{
    QWidget other;
    auto* field = new QLineEdit(&other);
    other.show();
    panel->recordHotKeyButton->click();

    pressKey(field, Qt::Key_Alt, Qt::AltModifier); // Option alone
    pressKey(field, Qt::Key_K);                    // no modifier
    pressKey(panel->panel, Qt::Key_Return);        // Return without modifier: not the talk key now
    pressKey(field, Qt::Key_K, Qt::ControlModifier, /*autoRepeat=*/true);
    EXPECT_EQ(panel->hotKeyLabel->text(), QStringLiteral("请按下新的组合键…"));
    EXPECT_FALSE(panel->saveHotKeyButton->isEnabled());
    EXPECT_FALSE(panel->pendingHotKey());
    EXPECT_EQ(field->text(), QString()) << "a key pressed while recording reached a text field";
    EXPECT_EQ(toggles, 0);

    // Shift alone counts as a modifier; the save button stays inert until then.
    panel->saveHotKeyButton->click();
    EXPECT_TRUE(saved.empty());
    pressKey(field, Qt::Key_Exclam, Qt::ShiftModifier);
    EXPECT_EQ(panel->hotKeyLabel->text(), QStringLiteral("Shift + 1"));
    pressKey(field, Qt::Key_Left, Qt::ControlModifier | Qt::MetaModifier);
    EXPECT_EQ(panel->hotKeyLabel->text(), QStringLiteral("Control + Command + ←"));
    pressKey(field, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(panel->hotKeyLabel->text(), QStringLiteral("Control + Return"));
    EXPECT_EQ(toggles, 0);
}

TEST_F(HotKeyRecordingTest, CancellingInAnyWayRestoresTheCurrentLabel)
{
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"record button again", [this] { panel->recordHotKeyButton->click(); }},
        {"closing the window", [this] { panel->panel->close(); }},
        {"hiding the window", [this] { panel->hideWindow(); }},
    };
    for (const auto& [name, cancel] : ways) {
        SCOPED_TRACE(name);
        showAndActivate();
        panel->recordHotKeyButton->click();
        pressKey(panel->panel, Qt::Key_K, Qt::MetaModifier);
        ASSERT_TRUE(panel->saveHotKeyButton->isEnabled());
        cancel();
        EXPECT_FALSE(panel->isRecordingHotKey());
        EXPECT_FALSE(panel->pendingHotKey());
        EXPECT_FALSE(panel->saveHotKeyButton->isEnabled());
        EXPECT_EQ(panel->hotKeyLabel->text(), QStringLiteral("Control + Option + 空格"));
        EXPECT_EQ(panel->recordHotKeyButton->text(), QStringLiteral("录制快捷键"));
    }
    // Once cancelled, keys are ordinary keys again.
    QWidget other;
    auto* field = new QLineEdit(&other);
    other.show();
    pressKey(field, Qt::Key_K);
    EXPECT_EQ(field->text(), QStringLiteral("K"));
    EXPECT_TRUE(saved.empty());
}

TEST_F(HotKeyRecordingTest, SettingTheLabelFromOutsideEndsARecording)
{
    panel->recordHotKeyButton->click();
    pressKey(panel->panel, Qt::Key_K, Qt::MetaModifier);
    panel->setHotKeyLabel(QStringLiteral("这个组合注册失败，可能已被系统或其他 App 占用，已恢复原来的快捷键"));
    EXPECT_FALSE(panel->isRecordingHotKey());
    EXPECT_FALSE(panel->pendingHotKey());
    EXPECT_FALSE(panel->saveHotKeyButton->isEnabled());
    EXPECT_EQ(panel->currentHotKeyLabel(),
              QStringLiteral("这个组合注册失败，可能已被系统或其他 App 占用，已恢复原来的快捷键"));
}

TEST_F(AssistantPanelTest, ClosingHidesTheWindowAndNeverEndsTheProgram)
{
    bool lastWindowClosed = false;
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, [&] { lastWindowClosed = true; });
    showAndActivate();
    EXPECT_TRUE(panel->isWindowVisible());
    EXPECT_TRUE(panel->panel->close());
    QApplication::processEvents();
    EXPECT_FALSE(panel->isWindowVisible());
    EXPECT_FALSE(lastWindowClosed);
    panel->showWindow();
    EXPECT_TRUE(panel->isWindowVisible());
    panel->hideWindow();
}

TEST_F(AssistantPanelTest, WindowsFollowThePinPreferenceTogether)
{
    auto second = std::make_unique<AssistantPanelController>(settings);
    auto levelsAre = [&](int level, int behavior) {
        for (AssistantPanelController* p : {panel.get(), second.get()}) {
            if (WindowStyle::windowLevel(p->panel) != level) return false;
            if (WindowStyle::collectionBehavior(p->panel) != behavior) return false;
            if (p->panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != (level == 3)) return false;
            if (p->pinButton()->isChecked() != (level == 3)) return false;
        }
        return true;
    };
    // Never written: pinned.
    EXPECT_TRUE(levelsAre(3, 257));
    EXPECT_EQ(panel->pinButton()->toolTip(), QStringLiteral("窗口一直显示在最前面（点一下取消置顶）"));
    EXPECT_EQ(panel->pinButton()->accessibleName(), QStringLiteral("窗口置顶"));

    // The pin button of one window switches both.
    panel->pinButton()->click();
    EXPECT_EQ(settings->optionalBool(WindowPinPreference::key), false);
    EXPECT_TRUE(levelsAre(0, 0));
    EXPECT_EQ(second->pinButton()->toolTip(), QStringLiteral("窗口没有置顶（点一下让它一直显示在最前面）"));

    second->pinButton()->click();
    EXPECT_EQ(settings->optionalBool(WindowPinPreference::key), true);
    EXPECT_TRUE(levelsAre(3, 257));

    // A window that is showing stays shown when its level changes.
    showAndActivate();
    WindowPinPreference::setPinned(*settings, false);
    EXPECT_TRUE(panel->isWindowVisible());
    EXPECT_TRUE(levelsAre(0, 0));
    panel->hideWindow();
}

} // namespace
