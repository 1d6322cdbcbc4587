#include "app/widgets/ApplicationAssembly.h"

#include "app/AppLog.h"
#include "app/widgets/ApplicationMenu.h"
#include "assistant/widgets/AssistantAssembly.h"
#include "backend/SessionStore.h"
#include "challenge/ChallengeCloudVoice.h"
#include "challenge/ChallengeController.h"
#include "challenge/ChallengeSessionPresence.h"
#include "challenge/ChallengeSystemVoice.h"
#include "challenge/ChallengeVoice.h"
#include "challenge/widgets/ChallengeFactory.h"
#include "challenge/widgets/ChallengePanelController.h"
#include "diagnostics/ClientDiagnostics.h"
#include "diagnostics/widgets/ClientDiagnosticsSetup.h"
#include "platform/linux/EspeakSpeechSynthesizer.h"
#include "platform/linux/LinuxPaths.h"
#include "platform/linux/LinuxSpeechEngine.h"
#include "platform/linux/QtMainQueue.h"
#include "platform/linux/QtPCMOutput.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/QtSerialQueue.h"
#include "platform/linux/QtSettings.h"
#include "platform/linux/SecretServiceStore.h"
#include "platform/linux/XcbFrontmostApplication.h"
#include "platform/linux/XcbHotKeyRegistrar.h"
#include "platform/linux/XcbOtherApplications.h"
#include "speech/output/AssistantVoiceStyle.h"
#include "speech/output/StreamingPCMPlayer.h"
#include "speech/output/SystemVoice.h"
#include "speech/output/VolcengineBidirectionalTTSClient.h"
#include "update/SoftwareUpdateManager.h"
#include "update/widgets/SoftwareUpdateSetup.h"

#include <QCoreApplication>

namespace ApplicationAssembly {

namespace {

// The task reader's cloud voice: the bidirectional synthesis client played
// through its own PCM player.
class TaskCloudVoice : public ChallengeCloudVoice {
public:
    TaskCloudVoice(std::shared_ptr<VolcengineBidirectionalTTSClient> client, std::shared_ptr<StreamingPCMPlayer> player)
        : m_client(std::move(client)), m_player(std::move(player))
    {
        const std::weak_ptr<char> alive = m_alive;
        m_client->onAudioChunk = [this, alive](const QByteArray& pcm, const QUuid& token) {
            if (!alive.expired() && token == m_session) m_player->enqueue(pcm);
        };
        m_client->onError = [this, alive](const VolcengineBidirectionalError& error, const QStringList&,
                                          const QUuid& token) {
            if (alive.expired() || token != m_session) return;
            if (onError) onError(token, error.description());
        };
    }

    std::optional<QUuid> startSession(const QString& speaker) override
    {
        cancel();
        const auto token = m_client->start(speaker);
        m_session = token.value_or(QUuid());
        return token;
    }
    void send(const QUuid& session, const QString& text) override
    {
        if (session == m_session) m_client->sendText(text);
    }
    void finish(const QUuid& session) override
    {
        if (session == m_session) m_client->finish();
    }
    void cancel() override
    {
        m_client->cancel();
        m_player->stop();
        m_session = QUuid();
    }

private:
    std::shared_ptr<VolcengineBidirectionalTTSClient> m_client;
    std::shared_ptr<StreamingPCMPlayer> m_player;
    QUuid m_session;
    std::shared_ptr<char> m_alive = std::make_shared<char>();
};

class TaskSystemVoice : public ChallengeSystemVoice {
public:
    explicit TaskSystemVoice(std::shared_ptr<SpeechSynthesizer> synthesizer) : m_synthesizer(std::move(synthesizer)) {}
    void speak(const QString& text, const Style& style) override
    {
        SpeechUtterance utterance;
        utterance.text = text;
        utterance.voice = SystemVoice::preferredChineseVoice(*m_synthesizer);
        utterance.rate = style.rate;
        utterance.pitchMultiplier = style.pitchMultiplier;
        utterance.volume = style.volume;
        m_synthesizer->speak(utterance);
    }
    void stop() override { m_synthesizer->stopSpeaking(); }

private:
    std::shared_ptr<SpeechSynthesizer> m_synthesizer;
};

class StoredSessionPresence : public ChallengeSessionPresence {
public:
    bool hasStoredSession() const override { return SessionStore::shared().current().has_value(); }
};

std::shared_ptr<ChallengeReader> makeTaskReader(const std::shared_ptr<Settings>& settings,
                                                const std::shared_ptr<Scheduler>& scheduler,
                                                const std::shared_ptr<MainQueue>& mainQueue)
{
    auto queues = std::make_shared<QtSerialQueueFactory>();
    auto outputs = std::make_shared<QtPCMOutputFactory>();
    auto sessions = std::make_shared<SessionStore>(SessionStore::shared());
    auto client = AssistantAssembly::makeVoiceClient(sessions, scheduler, mainQueue, *queues);
    auto player = std::make_shared<StreamingPCMPlayer>(*outputs, mainQueue, 24000);
    auto cloud = std::make_shared<TaskCloudVoice>(client, player);
    auto system = std::make_shared<TaskSystemVoice>(EspeakSpeechSynthesizer::create(mainQueue, *queues, outputs));
    // The queue factory and outputs must live as long as the voices that use them.
    return std::shared_ptr<ChallengeVoice>(
        new ChallengeVoice(
            std::make_shared<StoredSessionPresence>(), cloud, system,
            [settings] { return AssistantVoiceStyles::voiceTypeID(AssistantVoiceStyles::stored(*settings)); }),
        [queues, outputs](ChallengeVoice* voice) { delete voice; });
}

} // namespace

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
        auto reader = makeTaskReader(settings, scheduler, mainQueue);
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
