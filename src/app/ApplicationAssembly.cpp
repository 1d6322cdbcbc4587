#include "app/ApplicationAssembly.h"

#include "app/ApplicationMenu.h"
#include "app/AssistantAssembly.h"
#include "app/ChallengeFactory.h"
#include "app/ChallengeVoiceSetup.h"
#include "app/ClientDiagnosticsSetup.h"
#include "app/SoftwareUpdateSetup.h"
#include "backend/SessionHolder.h"
#include "challenge/ChallengeController.h"
#include "challenge/ChallengeVoice.h"
#include "challenge/widgets/ChallengePanelController.h"
#include "core/AppLog.h"
#include "diagnostics/ClientDiagnostics.h"
#include "platform/linux/LinuxPaths.h"
#include "platform/linux/LinuxSpeechEngine.h"
#include "platform/linux/QtMainQueue.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/QtSettings.h"
#include "platform/linux/SecretServiceStore.h"
#include "platform/linux/XcbFrontmostApplication.h"
#include "platform/linux/XcbHotKeyRegistrar.h"
#include "platform/linux/XcbOtherApplications.h"
#include "update/SoftwareUpdateManager.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>

namespace ApplicationAssembly {

void installSecretStore()
{
    // Where the signed-in session is kept: the Secret Service, or the
    // owner-only file where none runs. Without it no sign-in outlives the run.
    if (!SecretStore::shared()) SecretStore::setShared(SecretServiceStore::makeDefault(LinuxPaths()));
}

AppDelegate::Environment environment()
{
    auto settings = std::make_shared<QtSettings>();
    installSecretStore();
    auto mainQueue = std::make_shared<QtMainQueue>();
    auto scheduler = std::make_shared<QtScheduler>();
    // The session of this run, shared by everything that needs the token.
    auto sessions = std::make_shared<SessionHolder>(SessionStore::shared());
    sessions->reload();
    auto diagnostics = ClientDiagnosticsSetup::makeDefault(sessions);
    // The crash and exception handlers report to it.
    ClientDiagnostics::setShared(diagnostics);
    auto updates = SoftwareUpdateSetup::makeDefault([] { QCoreApplication::quit(); });

    AppDelegate::Environment env;
    env.settings = settings;
    env.mainQueue = mainQueue;
    env.scheduler = scheduler;
    env.hotKeys = std::make_shared<XcbHotKeyRegistrar>();

    env.startDiagnostics = [diagnostics] { diagnostics->startMonitoring(); };
    env.markCleanExit = [diagnostics] { diagnostics->markCleanExit(); };

    env.installMainMenu = [] {
        ApplicationMenu::install();
        auto others = std::make_shared<XcbOtherApplications>(QCoreApplication::applicationPid());
        ApplicationMenu::current()->onHideOthers = [others] { others->hideOthers(); };
        ApplicationMenu::current()->onShowOthers = [others] { others->showHidden(); };
    };

    env.makeAssistant = [diagnostics, sessions](const QString& hotKeyLabel) {
        AssistantAssembly::Inputs inputs;
        inputs.sessions = sessions;
        inputs.diagnostics = diagnostics;
        inputs.frontmostApplication = std::make_shared<XcbFrontmostApplication>(QCoreApplication::applicationPid());
        inputs.hotKeyLabel = hotKeyLabel;
        return AssistantAssembly::makeDefault(std::move(inputs));
    };

    env.makeChallenge = [settings, sessions] {
        auto reader = ChallengeVoiceSetup::makeDefault(sessions, settings);
        auto challenge = std::make_shared<ChallengeFactory::Challenge>(ChallengeFactory::make(reader, settings));
        AppDelegate::Challenge parts;
        parts.controller = challenge->controller.get();
        parts.owner = challenge;
        parts.reader = reader;
        return parts;
    };

    env.checkForUpdates = [updates](bool manual) { updates->checkForUpdates(manual); };
    env.systemTrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    // A Wayland compositor gives no program a system-wide key.
    env.canGrabGlobalKeys =
        qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) != 0;

    env.requestSpeechAuthorization = [](std::function<void(AppDelegate::SpeechAuthorization)> done) {
        const LinuxSpeechEngine engine;
        // Permission means nothing where there is nothing to permit.
        if (!engine.isAvailable() && !engine.supportsOnDeviceRecognition()) {
            done(AppDelegate::SpeechAuthorization::unavailable);
            return;
        }
        LinuxSpeechEngine().requestAuthorization([done](bool authorized) {
            done(authorized ? AppDelegate::SpeechAuthorization::authorized : AppDelegate::SpeechAuthorization::denied);
        });
    };
    // PulseAudio has no per-application microphone permission.
    env.requestMicrophoneAccess = [](std::function<void(bool)> done) { done(true); };
    return env;
}

} // namespace ApplicationAssembly
