#include "app/AppDelegate.h"

#include "app/GlobalHotKey.h"
#include "assistant/AssistantController.h"
#include "assistant/AssistantPanel.h"
#include "challenge/ChallengeController.h"
#include "challenge/ChallengeReader.h"
#include "core/AppLog.h"
#include "platform/Queue.h"
#include "platform/Scheduler.h"
#include "platform/Settings.h"
#include "ui/WindowPinPreference.h"
#include "ui/WindowStyle.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

AppDelegate::AppDelegate(Environment environment) : m_env(std::move(environment))
{
    if (!m_env.terminate) m_env.terminate = [] { QCoreApplication::quit(); };
}

AppDelegate::~AppDelegate()
{
    if (m_pinObserver) NotificationCenter::shared().removeObserver(*m_pinObserver);
    if (m_updateCheckTimer) m_updateCheckTimer->cancel();
    m_firstUpdateCheck.cancel();
}

void AppDelegate::onMain(std::function<void(AppDelegate&)> step)
{
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto run = [weak, step = std::move(step)] {
        if (auto self = weak.lock()) step(*self);
    };
    if (m_env.mainQueue)
        m_env.mainQueue->post(std::move(run));
    else
        run();
}

void AppDelegate::applicationDidFinishLaunching()
{
    const std::weak_ptr<AppDelegate> weak = weak_from_this();

    // 1. Diagnostics first, so that a crash anywhere after this is noticed.
    if (m_env.startDiagnostics) m_env.startDiagnostics();
    // 2.
    if (m_env.installMainMenu) m_env.installMainMenu();
    // 3. The version in this line is fixed; it does not follow the bundle.
    AppLog::emptyLogFile();
    AppLog::log(QStringLiteral("柚柚 1.2.3 启动"));

    // 4.
    if (m_env.makeAssistant)
        m_controller = m_env.makeAssistant(m_env.canGrabGlobalKeys
                                               ? GlobalHotKey::label(GlobalHotKey::savedKeyCode(*m_env.settings),
                                                                     GlobalHotKey::savedModifiers(*m_env.settings))
                                               : globalKeysUnavailableText);
    // 5. The challenge window's "问助手" toggles the voice turn; the main
    // window's "快捷键闯关" opens the practice.
    if (m_env.makeChallenge) {
        m_challenge = m_env.makeChallenge();
        if (m_challenge.controller) {
            m_challenge.controller->onAskAssistant = [weak] {
                auto self = weak.lock();
                if (!self) return;
                self->m_turnAskedFromChallenge = true;
                self->toggleRecording();
            };
            if (m_controller) {
                m_controller->panel().onOpenChallenge = [weak] {
                    if (auto self = weak.lock()) self->showChallenge();
                };
            }
        }
    }
    // 6. The two never talk at once: listening silences the task reader, a
    // lesson starting silences the assistant.
    if (m_controller && m_challenge.controller) {
        m_controller->onWillStartListening = [weak] {
            if (auto self = weak.lock(); self && self->m_challenge.reader) self->m_challenge.reader->stop();
        };
        m_challenge.controller->onWillStartLevel = [weak] {
            if (auto self = weak.lock(); self && self->m_controller) self->m_controller->cancelCurrentTurn();
        };
    }
    // 7.
    AppLog::log(QStringLiteral("启动完成，准备显示窗口"));
    // 8.
    if (m_controller) {
        m_controller->onStateChange = [weak](const AssistantState& state) {
            if (auto self = weak.lock()) self->updateStatusItem(state);
        };
    }
    // 9.
    setupStatusItem();
    // 10.
    if (m_controller) {
        m_controller->onHotKeySave = [weak](quint32 keyCode, quint32 modifiers) {
            if (auto self = weak.lock()) self->saveHotKey(keyCode, modifiers);
        };
    }
    // 11.
    registerInitialHotKey();
    // 12. The main window when signed in, else the login window.
    if (m_controller) m_controller->start();
    if (!m_hasSystemTray) {
        // Nothing would lead back to a hidden window: it stays reachable by
        // being there, and closing the last window ends the program.
        AppLog::log(QStringLiteral("没有系统托盘：关闭所有窗口即退出柚柚"));
        QGuiApplication::setQuitOnLastWindowClosed(true);
        if (m_controller) {
            m_controller->showMainWindow();
            m_controller->panel().setNotice(
                QStringLiteral("这台电脑没有系统托盘：关闭窗口会退出柚柚，需要时重新打开柚柚即可。"));
        }
    }
    // 13.
    AppLog::log(QStringLiteral("窗口已请求显示"));
    // 14.
    requestPermissionsAtLaunch();
    // 15.
    scheduleUpdateChecks();
}

void AppDelegate::applicationWillTerminate()
{
    if (m_env.markCleanExit) m_env.markCleanExit();
    if (m_updateCheckTimer) m_updateCheckTimer->cancel();
    m_updateCheckTimer.reset();
    m_firstUpdateCheck.cancel();
    // Unregisters the combination.
    m_globalHotKey.reset();
}

// --- tray -------------------------------------------------------------------------------

QString AppDelegate::statusSymbol(const AssistantState& state)
{
    switch (state.kind()) {
    case AssistantState::Kind::listening:
        return QStringLiteral("waveform.circle.fill");
    case AssistantState::Kind::generating:
        return QStringLiteral("ellipsis.circle.fill");
    case AssistantState::Kind::speaking:
        return QStringLiteral("speaker.wave.2.fill");
    case AssistantState::Kind::idle:
    case AssistantState::Kind::failed:
        break;
    }
    return QStringLiteral("mic.fill");
}

QString AppDelegate::statusDescription(const AssistantState& state)
{
    switch (state.kind()) {
    case AssistantState::Kind::idle:
        return QStringLiteral("准备就绪");
    case AssistantState::Kind::listening:
        return QStringLiteral("正在听，停顿约 2 秒后自动发送");
    case AssistantState::Kind::generating:
        return QStringLiteral("正在回答");
    case AssistantState::Kind::speaking:
        return QStringLiteral("正在朗读");
    case AssistantState::Kind::failed:
        return state.message();
    }
    return {};
}

void AppDelegate::setStatusSymbol(const QString& symbol, const QString& description)
{
    m_statusSymbol = symbol;
    if (!m_statusItem) return;
    m_statusItem->setIcon(WindowStyle::symbol(symbol, WindowStyle::color(WindowStyle::Color::label), 18));
    // The description is what the tray shows when hovered.
    m_statusItem->setToolTip(description);
}

void AppDelegate::setupStatusItem()
{
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto entry = [this, weak](const QString& title, void (AppDelegate::*action)()) {
        QAction* item = m_statusMenu->addAction(title);
        QObject::connect(item, &QAction::triggered, item, [weak, action] {
            if (auto self = weak.lock()) ((*self).*action)();
        });
        return item;
    };

    m_statusMenu = std::make_unique<QMenu>();
    m_statusMenu->setTitle(QStringLiteral("柚柚"));
    entry(QStringLiteral("显示窗口"), &AppDelegate::showWindow);
    entry(QStringLiteral("开始或停止"), &AppDelegate::toggleRecording);
    entry(QStringLiteral("快捷键闯关"), &AppDelegate::showChallenge);
    entry(QStringLiteral("帮助中心"), &AppDelegate::showHelp);
    QAction* update = entry(QStringLiteral("检查更新"), &AppDelegate::checkForUpdates);
    // Without the update part in this build the entry stays visible but cannot be chosen.
    update->setEnabled(bool(m_env.checkForUpdates));
    m_pinMenuItem = entry(QStringLiteral("窗口置顶"), &AppDelegate::togglePinned);
    m_pinMenuItem->setCheckable(true);
    m_pinMenuItem->setChecked(WindowPinPreference::isPinned(*m_env.settings));
    m_statusMenu->addSeparator();
    QAction* quitItem = entry(QStringLiteral("退出"), &AppDelegate::quit);
    quitItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Shown in the menu; the application menu's Ctrl+Q already quits from any window.
    quitItem->setShortcutContext(Qt::WidgetShortcut);

    if (m_pinObserver) NotificationCenter::shared().removeObserver(*m_pinObserver);
    m_pinObserver = NotificationCenter::shared().addObserver(WindowPinPreference::didChangeNotification, [weak] {
        auto self = weak.lock();
        if (self && self->m_pinMenuItem)
            self->m_pinMenuItem->setChecked(WindowPinPreference::isPinned(*self->m_env.settings));
    });

    m_hasSystemTray = !m_env.systemTrayAvailable || m_env.systemTrayAvailable();
    m_statusItem = std::make_unique<QSystemTrayIcon>();
    m_statusItem->setContextMenu(m_statusMenu.get());
    setStatusSymbol(QStringLiteral("mic.fill"), QStringLiteral("柚柚"));
    // A left click opens the same menu, as a click on a menu-bar item does.
    QObject::connect(m_statusItem.get(), &QSystemTrayIcon::activated, m_statusMenu.get(),
                     [menu = m_statusMenu.get()](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger) menu->popup(QCursor::pos());
                     });
    m_statusItem->show();
}

void AppDelegate::updateStatusItem(const AssistantState& state)
{
    setStatusSymbol(statusSymbol(state), statusDescription(state));
    if (!m_turnAskedFromChallenge) return;
    switch (state.kind()) {
    case AssistantState::Kind::listening:
        return;
    case AssistantState::Kind::failed:
        // The learner is looking at the practice window, not at ours.
        if (m_challenge.controller) m_challenge.controller->showAssistantProblem(state.message());
        break;
    default:
        break;
    }
    m_turnAskedFromChallenge = false;
}

void AppDelegate::showWindow()
{
    if (m_controller) m_controller->showMainWindow();
}

void AppDelegate::toggleRecording()
{
    if (m_controller) m_controller->toggle();
}

void AppDelegate::showChallenge()
{
    if (m_challenge.controller) m_challenge.controller->showWindow();
}

void AppDelegate::showHelp()
{
    if (m_controller) m_controller->showHelpCenter();
}

void AppDelegate::checkForUpdates()
{
    if (m_env.checkForUpdates) m_env.checkForUpdates(true);
}

void AppDelegate::togglePinned()
{
    WindowPinPreference::setPinned(*m_env.settings, !WindowPinPreference::isPinned(*m_env.settings));
}

void AppDelegate::quit()
{
    m_env.terminate();
}

// --- global hot key ----------------------------------------------------------------------

std::shared_ptr<GlobalHotKey> AppDelegate::makeHotKey(quint32 keyCode, quint32 modifiers)
{
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    return GlobalHotKey::create(m_env.hotKeys, m_env.mainQueue, keyCode, modifiers, [weak] {
        if (auto self = weak.lock()) self->toggleRecording();
    });
}

void AppDelegate::registerInitialHotKey()
{
    if (!m_env.canGrabGlobalKeys) {
        AppLog::log(QStringLiteral("全局快捷键不可用（Wayland 会话），可绑定命令 voxbee --toggle"));
        return;
    }
    const quint32 keyCode = GlobalHotKey::savedKeyCode(*m_env.settings);
    const quint32 modifiers = GlobalHotKey::savedModifiers(*m_env.settings);
    m_globalHotKey = makeHotKey(keyCode, modifiers);
    const QString label = GlobalHotKey::label(keyCode, modifiers);
    // Without it the talk button and the tray menu still work.
    AppLog::log((m_globalHotKey ? QStringLiteral("全局快捷键：") : QStringLiteral("全局快捷键注册失败：")) + label);
}

void AppDelegate::saveHotKey(quint32 keyCode, quint32 modifiers)
{
    if (!m_env.canGrabGlobalKeys) {
        if (m_controller) m_controller->panel().setHotKeyLabel(globalKeysUnavailableText);
        return;
    }
    const quint32 oldKeyCode = GlobalHotKey::savedKeyCode(*m_env.settings);
    const quint32 oldModifiers = GlobalHotKey::savedModifiers(*m_env.settings);
    // At most one registration at a time: the old one goes first.
    m_globalHotKey.reset();
    const QString label = GlobalHotKey::label(keyCode, modifiers);
    if (auto hotKey = makeHotKey(keyCode, modifiers)) {
        m_globalHotKey = std::move(hotKey);
        GlobalHotKey::save(*m_env.settings, keyCode, modifiers);
        AppLog::log(QStringLiteral("全局快捷键已改为：") + label);
        if (m_controller) m_controller->panel().setHotKeyLabel(label);
        return;
    }
    AppLog::log(QStringLiteral("新快捷键注册失败：") + label);
    m_globalHotKey = makeHotKey(oldKeyCode, oldModifiers);
    if (m_controller) {
        // The row keeps showing the combination in force; the failure is news.
        m_controller->panel().setHotKeyLabel(GlobalHotKey::label(oldKeyCode, oldModifiers));
        m_controller->panel().setNotice(
            QStringLiteral("这个组合注册失败，可能已被系统或其他 App 占用，已恢复原来的快捷键"));
    }
}

// --- permissions and updates ----------------------------------------------------------------

QString AppDelegate::speechAuthorizationText(SpeechAuthorization status)
{
    switch (status) {
    case SpeechAuthorization::notDetermined:
        return QStringLiteral("未决定");
    case SpeechAuthorization::denied:
        return QStringLiteral("拒绝");
    case SpeechAuthorization::restricted:
        return QStringLiteral("受限");
    case SpeechAuthorization::authorized:
        return QStringLiteral("允许");
    case SpeechAuthorization::unavailable:
        return QStringLiteral("不可用");
    case SpeechAuthorization::unknown:
        break;
    }
    return QStringLiteral("未知");
}

void AppDelegate::requestPermissionsAtLaunch()
{
    if (!m_env.requestSpeechAuthorization) return;
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    // Only logged: the voice turn asks again when it needs them.
    m_env.requestSpeechAuthorization([weak](SpeechAuthorization status) {
        auto self = weak.lock();
        if (!self) return;
        self->onMain([status](AppDelegate& delegate) {
            AppLog::log(QStringLiteral("启动时语音识别权限：") + speechAuthorizationText(status));
            if (!delegate.m_env.requestMicrophoneAccess) return;
            const std::weak_ptr<AppDelegate> again = delegate.weak_from_this();
            delegate.m_env.requestMicrophoneAccess([again](bool granted) {
                auto self = again.lock();
                if (!self) return;
                self->onMain([granted](AppDelegate&) {
                    AppLog::log(QStringLiteral("启动时麦克风权限：") +
                                (granted ? QStringLiteral("允许") : QStringLiteral("拒绝")));
                });
            });
        });
    });
}

void AppDelegate::scheduleUpdateChecks()
{
    if (!m_env.checkForUpdates || !m_env.scheduler) return;
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    m_firstUpdateCheck = m_env.scheduler->after(m_env.mainQueue, firstUpdateCheckDelay, [weak] {
        if (auto self = weak.lock()) self->m_env.checkForUpdates(false);
    });
    scheduleRepeatingUpdateCheck();
}

void AppDelegate::scheduleRepeatingUpdateCheck()
{
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    m_updateCheckTimer = m_env.scheduler->after(m_env.mainQueue, updateCheckInterval, [weak] {
        auto self = weak.lock();
        // Invalidated at termination.
        if (!self || !self->m_updateCheckTimer) return;
        self->m_env.checkForUpdates(false);
        self->scheduleRepeatingUpdateCheck();
    });
}
