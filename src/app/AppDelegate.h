#pragma once

#include "assistant/AssistantState.h"
#include "platform/Cancelable.h"
#include "platform/NotificationCenter.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AssistantController;
class ChallengeController;
class ChallengeReader;
class GlobalHotKey;
class HotKeyRegistrar;
class MainQueue;
class QAction;
class QMenu;
class QSystemTrayIcon;
class Scheduler;
class Settings;

// The menu-bar application's delegate: at launch it starts diagnostics,
// installs the main menu, creates and connects the two long-lived
// controllers, puts the tray icon with its menu up, registers the global hot
// key, lets the assistant show its first window, asks for the speech and
// microphone permissions and schedules update checks. It keeps the tray icon
// in step with the assistant's state for the life of the process. Main
// thread only; every callback it hands out holds it weakly.
class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
public:
    // `unavailable`: this machine has no speech recogniser at all.
    enum class SpeechAuthorization { notDetermined, denied, restricted, authorized, unknown, unavailable };

    // The long-lived practice controller together with whatever must live as
    // long as it (its window).
    struct Challenge {
        std::shared_ptr<void> owner;
        ChallengeController* controller = nullptr;
        // Reads the lesson tasks aloud.
        std::shared_ptr<ChallengeReader> reader;
    };

    // Everything the delegate starts or asks. An empty function is a part
    // that this build does not have; its launch step is then skipped.
    struct Environment {
        std::shared_ptr<Settings> settings;
        std::shared_ptr<MainQueue> mainQueue;
        std::shared_ptr<Scheduler> scheduler;
        std::shared_ptr<HotKeyRegistrar> hotKeys;

        // Recovers the previous run's crash markers, arms the crash handlers
        // and uploads what is pending.
        std::function<void()> startDiagnostics;
        std::function<void()> markCleanExit;
        std::function<void()> installMainMenu;
        // The assistant, given the saved hot key's display text.
        std::function<std::shared_ptr<AssistantController>(const QString& hotKeyLabel)> makeAssistant;
        std::function<Challenge()> makeChallenge;
        std::function<void(bool manual)> checkForUpdates;
        // Each completion may run on any thread.
        std::function<void(std::function<void(SpeechAuthorization)>)> requestSpeechAuthorization;
        std::function<void(std::function<void(bool granted)>)> requestMicrophoneAccess;
        // Ends the event loop; default QCoreApplication::quit.
        std::function<void()> terminate;
        // Whether a tray icon can be shown; empty: it can. Without one the
        // main window is shown at start and closing the windows quits.
        std::function<bool()> systemTrayAvailable;
        // False where a program cannot grab a system-wide key (a Wayland
        // session); the desktop's own keyboard settings run `voxbee --toggle`.
        bool canGrabGlobalKeys = true;
    };

    // The hot-key row's text where no global key can be grabbed.
    static inline const QString globalKeysUnavailableText =
        QStringLiteral("Wayland 下不能注册全局快捷键，请在系统键盘设置里把命令 voxbee --toggle 绑定到一个组合键");

    static constexpr double firstUpdateCheckDelay = 8;
    static constexpr double updateCheckInterval = 21600;

    explicit AppDelegate(Environment environment);
    ~AppDelegate();

    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    // Closing every window never quits.
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }

    // The tray menu's actions.
    void showWindow();
    void toggleRecording();
    void showChallenge();
    void showHelp();
    void checkForUpdates();
    void togglePinned();
    void quit();

    // Launch steps, callable one by one.
    void setupStatusItem();
    void updateStatusItem(const AssistantState& state);
    bool hasSystemTray() const { return m_hasSystemTray; }
    void registerInitialHotKey();
    // Applies a new combination, or keeps the old one when the platform refuses.
    void saveHotKey(quint32 keyCode, quint32 modifiers);
    void requestPermissionsAtLaunch();
    void scheduleUpdateChecks();

    // The tray icon's symbol and description for a state.
    static QString statusSymbol(const AssistantState& state);
    static QString statusDescription(const AssistantState& state);
    static QString speechAuthorizationText(SpeechAuthorization status);

    // What the owner and tests may read.
    const std::shared_ptr<AssistantController>& controller() const { return m_controller; }
    ChallengeController* challengeController() const { return m_challenge.controller; }
    QSystemTrayIcon* statusItem() const { return m_statusItem.get(); }
    QMenu* statusMenu() const { return m_statusMenu.get(); }
    QAction* pinMenuItem() const { return m_pinMenuItem; }
    // The symbol the tray icon shows now.
    const QString& statusItemSymbol() const { return m_statusSymbol; }
    const std::shared_ptr<GlobalHotKey>& globalHotKey() const { return m_globalHotKey; }
    bool hasUpdateCheckTimer() const { return m_updateCheckTimer.has_value(); }

private:
    std::shared_ptr<GlobalHotKey> makeHotKey(quint32 keyCode, quint32 modifiers);
    void setStatusSymbol(const QString& symbol, const QString& description);
    void scheduleRepeatingUpdateCheck();
    // Runs `step` with the delegate if it still exists, on the main queue.
    void onMain(std::function<void(AppDelegate&)> step);

    Environment m_env;
    std::shared_ptr<AssistantController> m_controller;
    Challenge m_challenge;
    std::unique_ptr<QMenu> m_statusMenu;
    std::unique_ptr<QSystemTrayIcon> m_statusItem;
    QAction* m_pinMenuItem = nullptr;
    QString m_statusSymbol;
    std::optional<NotificationCenter::Token> m_pinObserver;
    std::shared_ptr<GlobalHotKey> m_globalHotKey;
    std::optional<Cancelable> m_updateCheckTimer;
    Cancelable m_firstUpdateCheck;
    // A voice turn started by the practice window's "问助手": its failure is
    // shown there too.
    bool m_turnAskedFromChallenge = false;
    bool m_hasSystemTray = true;
};
