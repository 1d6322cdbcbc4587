#include "app/AppDelegate.h"
#include "app/GlobalHotKey.h"
#include "core/AppLog.h"
#include "platform/linux/XcbHotKeyRegistrar.h"
#include "platform/testing/FakeHotKeyRegistrar.h"
#include "platform/testing/MemorySettings.h"
#include "platform/testing/VirtualClock.h"
#include "support/TestEnvironment.h"
#include "support/TestHelpers.h"
#include "ui/WindowPinPreference.h"

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace {

constexpr quint32 space = 49, k = 40, f6 = 97;
constexpr quint32 command = 0x100, shift = 0x200, option = 0x800, control = 0x1000;

class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        logPath = QDir(TestEnvironment::home()).filePath(QStringLiteral("delegate-test.log"));
        AppLog::setLogFilePath(logPath);
        AppLog::setMirrorToStandardError(false);
        AppLog::emptyLogFile();
    }
    void TearDown() override { AppLog::setMirrorToStandardError(true); }

    // The log's lines without their time stamps.
    QStringList logLines() const
    {
        QStringList lines;
        for (const QString& line : QString::fromUtf8(TestHelpers::readFile(logPath)).split(QLatin1Char('\n'))) {
            if (line.isEmpty()) continue;
            lines << line.section(QStringLiteral("] "), 1);
        }
        return lines;
    }

    // An environment without the assistant and practice parts, with every
    // outside call recorded.
    AppDelegate::Environment environment(std::shared_ptr<HotKeyRegistrar> hotKeys = nullptr)
    {
        AppDelegate::Environment env;
        env.settings = settings;
        env.mainQueue = clock->mainQueue();
        env.scheduler = clock;
        env.hotKeys = hotKeys ? hotKeys : registrar;
        env.terminate = [this] { ++terminations; };
        env.checkForUpdates = [this](bool manual) { updateChecks << manual; };
        return env;
    }

    std::shared_ptr<AppDelegate> launched(AppDelegate::Environment env)
    {
        auto delegate = std::make_shared<AppDelegate>(std::move(env));
        delegate->applicationDidFinishLaunching();
        return delegate;
    }

    QString logPath;
    std::shared_ptr<VirtualClock> clock = VirtualClock::create();
    std::shared_ptr<MemorySettings> settings = std::make_shared<MemorySettings>();
    std::shared_ptr<FakeHotKeyRegistrar> registrar = std::make_shared<FakeHotKeyRegistrar>();
    QList<bool> updateChecks;
    int terminations = 0;
};

TEST_F(AppDelegateTest, LaunchRunsItsStepsInOrder)
{
    QStringList steps;
    auto env = environment();
    // Each step notes how many log lines existed when it ran.
    auto note = [&](const QString& step) { steps << step + QLatin1Char('@') + QString::number(logLines().size()); };
    env.startDiagnostics = [&] { note(QStringLiteral("diagnostics")); };
    env.installMainMenu = [&] { note(QStringLiteral("menu")); };
    env.makeAssistant = [&](const QString& label) {
        note(QStringLiteral("assistant ") + label);
        return nullptr;
    };
    env.makeChallenge = [&] {
        note(QStringLiteral("challenge"));
        return AppDelegate::Challenge{};
    };
    env.requestSpeechAuthorization = [&](auto done) {
        note(QStringLiteral("speech"));
        done(AppDelegate::SpeechAuthorization::restricted);
    };
    env.requestMicrophoneAccess = [&](auto done) {
        note(QStringLiteral("microphone"));
        done(true);
    };
    AppLog::log(QStringLiteral("上一次运行的日志"));

    auto delegate = launched(env);
    clock->runPending();

    // Diagnostics and the menu come before the log is emptied; the assistant
    // is made after the start line, with the saved hot key's text.
    EXPECT_EQ(steps, (QStringList{QStringLiteral("diagnostics@1"), QStringLiteral("menu@1"),
                                  QStringLiteral("assistant Control + Option + 空格@1"), QStringLiteral("challenge@1"),
                                  QStringLiteral("speech@4"), QStringLiteral("microphone@5")}));
    EXPECT_EQ(logLines(),
              (QStringList{QStringLiteral("柚柚 1.2.3 启动"), QStringLiteral("启动完成，准备显示窗口"),
                           QStringLiteral("全局快捷键：Control + Option + 空格"), QStringLiteral("窗口已请求显示"),
                           QStringLiteral("启动时语音识别权限：受限"), QStringLiteral("启动时麦克风权限：允许")}));
    EXPECT_TRUE(registrar->isRegistered(space, control | option));
    ASSERT_TRUE(delegate->statusItem());
    EXPECT_EQ(delegate->statusItemSymbol(), QStringLiteral("mic.fill"));
    EXPECT_EQ(delegate->statusItem()->toolTip(), QStringLiteral("柚柚"));
}

TEST_F(AppDelegateTest, PermissionAnswersAreLoggedOnTheMainQueueWithTheirTexts)
{
    const std::pair<AppDelegate::SpeechAuthorization, const char*> cases[] = {
        {AppDelegate::SpeechAuthorization::notDetermined, "未决定"},
        {AppDelegate::SpeechAuthorization::denied, "拒绝"},
        {AppDelegate::SpeechAuthorization::restricted, "受限"},
        {AppDelegate::SpeechAuthorization::authorized, "允许"},
        {AppDelegate::SpeechAuthorization::unknown, "未知"},
        {AppDelegate::SpeechAuthorization::unavailable, "不可用"},
    };
    for (const auto& [status, text] : cases) {
        AppLog::emptyLogFile();
        auto env = environment();
        std::function<void(AppDelegate::SpeechAuthorization)> answerSpeech;
        std::function<void(bool)> answerMicrophone;
        env.requestSpeechAuthorization = [&](auto done) { answerSpeech = done; };
        env.requestMicrophoneAccess = [&](auto done) { answerMicrophone = done; };
        auto delegate = std::make_shared<AppDelegate>(env);
        delegate->requestPermissionsAtLaunch();
        ASSERT_TRUE(answerSpeech);
        answerSpeech(status);
        // Not before the main queue runs it, and the microphone only after.
        EXPECT_TRUE(logLines().isEmpty());
        EXPECT_FALSE(answerMicrophone);
        clock->runPending();
        ASSERT_TRUE(answerMicrophone);
        answerMicrophone(false);
        clock->runPending();
        EXPECT_EQ(logLines(), (QStringList{QStringLiteral("启动时语音识别权限：") + QString::fromUtf8(text),
                                           QStringLiteral("启动时麦克风权限：拒绝")}));
    }
}

TEST_F(AppDelegateTest, TrayMenuEntriesInOrderWithOnlyQuitHavingAShortcut)
{
    auto delegate = std::make_shared<AppDelegate>(environment());
    delegate->setupStatusItem();
    QStringList titles;
    QMenu* menu = delegate->statusMenu();
    ASSERT_TRUE(menu);
    for (QAction* action : menu->actions()) {
        titles << (action->isSeparator() ? QStringLiteral("—") : action->text());
        if (action->text() != QStringLiteral("退出")) {
            EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
        }
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("显示窗口"), QStringLiteral("开始或停止"),
                                   QStringLiteral("快捷键闯关"), QStringLiteral("帮助中心"), QStringLiteral("检查更新"),
                                   QStringLiteral("窗口置顶"), QStringLiteral("—"), QStringLiteral("退出")}));
    QAction* quit = menu->actions().last();
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    menu->actions()[4]->trigger(); // 检查更新: a manual check
    quit->trigger();
    EXPECT_EQ(updateChecks, QList<bool>{true});
    EXPECT_EQ(terminations, 1);
    // Without a controller the other entries do nothing, and nothing breaks.
    for (int i = 0; i < 4; ++i)
        menu->actions()[i]->trigger();
}

TEST_F(AppDelegateTest, UpdateEntryIsDisabledWhenUpdatesAreNotInTheBuild)
{
    auto env = environment();
    env.checkForUpdates = {};
    auto delegate = std::make_shared<AppDelegate>(env);
    delegate->setupStatusItem();
    EXPECT_FALSE(delegate->statusMenu()->actions()[4]->isEnabled());
    delegate->scheduleUpdateChecks();
    EXPECT_FALSE(delegate->hasUpdateCheckTimer());
}

TEST_F(AppDelegateTest, PinEntryFollowsThePreferenceWhoeverChangesIt)
{
    WindowPinPreference::setPinned(*settings, false);
    auto delegate = std::make_shared<AppDelegate>(environment());
    delegate->setupStatusItem();
    QAction* pin = delegate->pinMenuItem();
    ASSERT_TRUE(pin && pin->isCheckable());
    EXPECT_FALSE(pin->isChecked());

    // A window's pin button changes it.
    WindowPinPreference::setPinned(*settings, true);
    EXPECT_TRUE(pin->isChecked());
    // The entry itself flips the stored preference.
    pin->trigger();
    EXPECT_FALSE(WindowPinPreference::isPinned(*settings));
    EXPECT_FALSE(pin->isChecked());
    delegate->togglePinned();
    EXPECT_TRUE(pin->isChecked());

    // Gone delegates no longer listen.
    delegate.reset();
    WindowPinPreference::setPinned(*settings, false);
}

TEST_F(AppDelegateTest, StatusIconOfEveryState)
{
    struct Case {
        AssistantState state;
        const char* symbol;
        const char* description;
    };
    const Case cases[] = {
        {AssistantState::idle(), "mic.fill", "准备就绪"},
        {AssistantState::listening(), "waveform.circle.fill", "正在听，停顿约 2 秒后自动发送"},
        {AssistantState::generating(), "ellipsis.circle.fill", "正在回答"},
        {AssistantState::speaking(), "speaker.wave.2.fill", "正在朗读"},
        {AssistantState::failed(QStringLiteral("网络连接失败")), "mic.fill", "网络连接失败"},
    };
    auto delegate = std::make_shared<AppDelegate>(environment());
    delegate->setupStatusItem();
    for (const Case& c : cases) {
        delegate->updateStatusItem(c.state);
        EXPECT_EQ(delegate->statusItemSymbol(), QString::fromUtf8(c.symbol));
        EXPECT_EQ(delegate->statusItem()->toolTip(), QString::fromUtf8(c.description));
        EXPECT_FALSE(delegate->statusItem()->icon().isNull()) << c.symbol;
    }
    // The same state twice still sets the icon (after the tray was changed).
    delegate->updateStatusItem(AssistantState::speaking());
    delegate->statusItem()->setToolTip({});
    delegate->updateStatusItem(AssistantState::speaking());
    EXPECT_EQ(delegate->statusItem()->toolTip(), QStringLiteral("正在朗读"));
}

TEST_F(AppDelegateTest, UpdateChecksEightSecondsAfterLaunchThenEverySixHoursUntilTermination)
{
    auto delegate = std::make_shared<AppDelegate>(environment());
    delegate->scheduleUpdateChecks();
    clock->advance(7.9);
    EXPECT_TRUE(updateChecks.isEmpty());
    clock->advance(0.1);
    EXPECT_EQ(updateChecks, QList<bool>{false});
    clock->advance(21600 - 8.0 - 0.1);
    EXPECT_EQ(updateChecks.size(), 1);
    clock->advance(0.1);
    EXPECT_EQ(updateChecks.size(), 2);
    clock->advance(21600);
    EXPECT_EQ(updateChecks, (QList<bool>{false, false, false}));

    delegate->applicationWillTerminate();
    clock->advance(3 * 21600);
    EXPECT_EQ(updateChecks.size(), 3);
}

TEST_F(AppDelegateTest, PendingWorkDoesNothingOnceTheDelegateIsGone)
{
    auto env = environment();
    std::function<void(AppDelegate::SpeechAuthorization)> answerSpeech;
    env.requestSpeechAuthorization = [&](auto done) { answerSpeech = done; };
    auto delegate = launched(env);
    registrar->press(space, control | option);
    delegate.reset();
    answerSpeech(AppDelegate::SpeechAuthorization::authorized);
    clock->advance(30000);
    EXPECT_TRUE(updateChecks.isEmpty());
    EXPECT_FALSE(logLines().contains(QStringLiteral("启动时语音识别权限：允许")));
    // Dropping the delegate let go of the combination.
    EXPECT_TRUE(registrar->registrations.isEmpty());
}

TEST_F(AppDelegateTest, HotKeyFailingAtLaunchIsOnlyLogged)
{
    settings->setInteger(GlobalHotKey::keyCodeKey, k);
    settings->setInteger(GlobalHotKey::modifiersKey, command | shift);
    registrar->refuse(k, command | shift);
    auto delegate = launched(environment());
    EXPECT_FALSE(delegate->globalHotKey());
    EXPECT_TRUE(logLines().contains(QStringLiteral("全局快捷键注册失败：Command + Shift + K")));
    EXPECT_TRUE(logLines().contains(QStringLiteral("窗口已请求显示")));
}

TEST_F(AppDelegateTest, WithoutGlobalKeysTheRowNamesTheCommandToBind)
{
    auto env = environment();
    env.canGrabGlobalKeys = false;
    QString assistantLabel;
    env.makeAssistant = [&](const QString& label) {
        assistantLabel = label;
        return nullptr;
    };
    auto delegate = launched(env);

    EXPECT_TRUE(registrar->registrations.isEmpty());
    EXPECT_FALSE(delegate->globalHotKey());
    EXPECT_EQ(assistantLabel, AppDelegate::globalKeysUnavailableText);
    EXPECT_TRUE(assistantLabel.contains(QStringLiteral("voxbee --toggle")));
    EXPECT_TRUE(logLines().contains(QStringLiteral("全局快捷键不可用（Wayland 会话），可绑定命令 voxbee --toggle")));
    // Saving a combination cannot grab it either.
    delegate->saveHotKey(k, command | shift);
    EXPECT_TRUE(registrar->registrations.isEmpty());
    EXPECT_FALSE(settings->contains(GlobalHotKey::keyCodeKey));
}

TEST_F(AppDelegateTest, WithoutATrayClosingTheWindowsQuits)
{
    auto env = environment();
    env.systemTrayAvailable = [] { return false; };
    auto delegate = launched(env);

    EXPECT_FALSE(delegate->hasSystemTray());
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
    EXPECT_TRUE(logLines().contains(QStringLiteral("没有系统托盘：关闭所有窗口即退出柚柚")));
    QGuiApplication::setQuitOnLastWindowClosed(false);

    auto withTray = launched(environment());
    EXPECT_TRUE(withTray->hasSystemTray());
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
}

TEST_F(AppDelegateTest, SavingAnAcceptedCombinationReplacesAndStoresIt)
{
    auto delegate = launched(environment());
    delegate->saveHotKey(k, command | shift);
    EXPECT_TRUE(registrar->isRegistered(k, command | shift));
    EXPECT_FALSE(registrar->isRegistered(space, control | option));
    EXPECT_EQ(registrar->registrations.size(), 1);
    EXPECT_EQ(GlobalHotKey::savedKeyCode(*settings), k);
    EXPECT_EQ(GlobalHotKey::savedModifiers(*settings), command | shift);
    EXPECT_EQ(logLines().last(), QStringLiteral("全局快捷键已改为：Command + Shift + K"));

    // The same combination again: the old registration goes first, so the
    // platform never sees it twice.
    delegate->saveHotKey(k, command | shift);
    EXPECT_TRUE(registrar->isRegistered(k, command | shift));
    EXPECT_EQ(registrar->registrations.size(), 1);
}

TEST_F(AppDelegateTest, ARefusedCombinationRestoresTheOldOneAndKeepsItStored)
{
    auto delegate = launched(environment());
    registrar->refuse(k, command | shift);
    delegate->saveHotKey(k, command | shift);

    EXPECT_TRUE(registrar->isRegistered(space, control | option));
    EXPECT_EQ(registrar->registrations.size(), 1);
    ASSERT_TRUE(delegate->globalHotKey());
    EXPECT_EQ(delegate->globalHotKey()->keyCode(), space);
    EXPECT_FALSE(settings->contains(GlobalHotKey::keyCodeKey));
    EXPECT_EQ(GlobalHotKey::savedKeyCode(*settings), space);
    EXPECT_EQ(GlobalHotKey::savedModifiers(*settings), control | option);
    EXPECT_EQ(logLines().last(), QStringLiteral("新快捷键注册失败：Command + Shift + K"));
}

TEST_F(AppDelegateTest, ARefusedCombinationOnX11LeavesTheOldOneGrabbed)
{
    if (!TestHelpers::haveHeadlessSession()) GTEST_SKIP() << "needs the headless X server of make test";
    // Another X client holds the combination the user wants.
    XcbHotKeyRegistrar otherClient;
    ASSERT_TRUE(otherClient.registerHotKey(f6, control | shift, 1, {}));

    settings->setInteger(GlobalHotKey::keyCodeKey, k);
    settings->setInteger(GlobalHotKey::modifiersKey, command | option);
    auto x11 = std::make_shared<XcbHotKeyRegistrar>();
    auto delegate = launched(environment(x11));
    ASSERT_TRUE(delegate->globalHotKey());

    delegate->saveHotKey(f6, control | shift);
    EXPECT_EQ(logLines().last(), QStringLiteral("新快捷键注册失败：Control + Shift + F6"));
    EXPECT_EQ(GlobalHotKey::savedKeyCode(*settings), k);
    EXPECT_EQ(GlobalHotKey::savedModifiers(*settings), command | option);
    ASSERT_TRUE(delegate->globalHotKey());
    EXPECT_EQ(delegate->globalHotKey()->keyCode(), k);
    // The old combination is ours again: a third client cannot take it.
    XcbHotKeyRegistrar thirdClient;
    EXPECT_FALSE(thirdClient.registerHotKey(k, command | option, 2, {}));
    // And the other client's grab is untouched.
    EXPECT_FALSE(thirdClient.registerHotKey(f6, control | shift, 3, {}));

    // Once the other client lets go, the change goes through.
    otherClient.unregisterHotKey(1);
    delegate->saveHotKey(f6, control | shift);
    EXPECT_EQ(GlobalHotKey::savedKeyCode(*settings), f6);
    EXPECT_TRUE(thirdClient.registerHotKey(k, command | option, 4, {}));
}

} // namespace
