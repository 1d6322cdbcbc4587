#include "app/ApplicationAssembly.h"

#include "app/ApplicationMenu.h"
#include "app/AssistantAssembly.h"
#include "app/ChallengeFactory.h"
#include "app/ChallengeVoiceSetup.h"
#include "app/ClientDiagnosticsSetup.h"
#include "app/SoftwareUpdateSetup.h"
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

namespace ApplicationAssembly {

AppDelegate::Environment environment()
{
    auto settings = std::make_shared<QtSettings>();
    // Where the signed-in session is kept: the Secret Service, or the
    // owner-only file where none runs. Without it no sign-in outlives the run.
    if (!SecretStore::shared()) SecretStore::setShared(SecretServiceStore::makeDefault(LinuxPaths()));
    auto mainQueue = std::make_shared<QtMainQueue>();
    auto scheduler = std::make_shared<QtScheduler>();
    auto diagnostics = ClientDiagnosticsSetup::makeDefault();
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

    env.makeAssistant = [diagnostics](const QString& hotKeyLabel) {
        AssistantAssembly::Inputs inputs;
        inputs.diagnostics = diagnostics;
        inputs.frontmostApplication = std::make_shared<XcbFrontmostApplication>(QCoreApplication::applicationPid());
        inputs.hotKeyLabel = hotKeyLabel;
        return AssistantAssembly::makeDefault(std::move(inputs));
    };

    env.makeChallenge = [settings, scheduler, mainQueue] {
        auto reader = ChallengeVoiceSetup::makeDefault(settings);
        auto challenge = std::make_shared<ChallengeFactory::Challenge>(ChallengeFactory::make(reader, settings));
        AppDelegate::Challenge parts;
        parts.controller = challenge->controller.get();
        parts.owner = challenge;
        parts.reader = reader;
        return parts;
    };

    env.checkForUpdates = [updates](bool manual) { updates->checkForUpdates(manual); };

    env.requestSpeechAuthorization = [](std::function<void(AppDelegate::SpeechAuthorization)> done) {
        LinuxSpeechEngine().requestAuthorization([done](bool authorized) {
            done(authorized ? AppDelegate::SpeechAuthorization::authorized : AppDelegate::SpeechAuthorization::denied);
        });
    };
    // PulseAudio has no per-application microphone permission.
    env.requestMicrophoneAccess = [](std::function<void(bool)> done) { done(true); };
    return env;
}

} // namespace ApplicationAssembly
