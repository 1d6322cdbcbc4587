#include "app/AssistantAssembly.h"

#include "assistant/widgets/AssistantPanelController.h"
#include "backend/BackendClient.h"
#include "backend/widgets/LoginWindowController.h"
#include "diagnostics/ClientDiagnostics.h"
#include "help/widgets/HelpCenterWindowController.h"
#include "knowledge/MacShortcutKnowledgeBase.h"
#include "platform/BundleInfo.h"
#include "platform/linux/EspeakSpeechSynthesizer.h"
#include "platform/linux/FprintdFingerprintProbe.h"
#include "platform/linux/LinuxSpeechEngine.h"
#include "platform/linux/Mpg123AudioFilePlayer.h"
#include "platform/linux/QtAudioInput.h"
#include "platform/linux/QtHttpTransport.h"
#include "platform/linux/QtMainQueue.h"
#include "platform/linux/QtNetworkPathMonitor.h"
#include "platform/linux/QtPCMOutput.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/QtSerialQueue.h"
#include "platform/linux/QtSettings.h"
#include "platform/linux/QtWebSocket.h"
#include "speech/output/StreamingPCMPlayer.h"
#include "speech/output/VolcengineBidirectionalTTSClient.h"
#include "speech/recognition/NetworkAvailabilityMonitor.h"
#include "speech/recognition/SpeechRecognizer.h"
#include "speech/recognition/VoiceEndpointFactory.h"
#include "speech/recognition/VolcengineRecognizer.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace AssistantAssembly {

namespace {

// The token is read at the moment a connection opens, so signing out takes
// effect on the next recording or answer.
VoiceEndpointFactory endpointsOf(const std::shared_ptr<const SessionHolder>& sessions)
{
    return VoiceEndpointFactory([sessions]() -> std::optional<QString> {
        if (const auto session = sessions->current()) return session->token;
        return std::nullopt;
    });
}

} // namespace

std::shared_ptr<VolcengineBidirectionalTTSClient> makeVoiceClient(std::shared_ptr<const SessionHolder> sessions,
                                                                  std::shared_ptr<Scheduler> scheduler,
                                                                  std::shared_ptr<MainQueue> mainQueue,
                                                                  SerialQueueFactory& queues)
{
    auto endpoint = [endpoints = endpointsOf(sessions)]() -> std::optional<TTSEndpoint> {
        const auto tts = endpoints.tts();
        if (!tts) return std::nullopt;
        return TTSEndpoint{tts->url, tts->httpHeaders()};
    };
    return VolcengineBidirectionalTTSClient::create(endpoint, std::make_shared<QtWebSocketFactory>(), queues,
                                                    std::move(scheduler), std::move(mainQueue));
}

std::shared_ptr<AssistantController> makeDefault(Inputs inputs)
{
    auto mainQueue = std::make_shared<QtMainQueue>();
    auto scheduler = std::make_shared<QtScheduler>();
    auto queues = std::make_shared<QtSerialQueueFactory>();
    auto settings = std::make_shared<QtSettings>();
    auto sessions = inputs.sessions;
    auto outputs = std::make_shared<QtPCMOutputFactory>();

    AssistantController::Dependencies deps;
    deps.scheduler = scheduler;
    deps.mainQueue = mainQueue;
    deps.queues = queues;
    deps.settings = settings;

    deps.panel = std::make_shared<AssistantPanelController>(settings);
    deps.loginWindow = std::make_shared<LoginWindowController>(scheduler, mainQueue);
    deps.helpCenter = std::make_shared<HelpCenterWindowController>();

    deps.speechRecognizer = SpeechRecognizer::create(std::make_shared<LinuxSpeechEngine>(),
                                                     std::make_shared<QtAudioInput>(), scheduler, mainQueue);
    deps.volcengineRecognizer = VolcengineRecognizer::create(
        endpointsOf(sessions), std::make_shared<QtWebSocketFactory>(), std::make_shared<QtAudioInput>(), *queues,
        scheduler, mainQueue, inputs.diagnostics);
    deps.networkMonitor =
        std::make_shared<NetworkAvailabilityMonitor>(std::make_shared<QtNetworkPathMonitor>(), *queues);
    // PulseAudio has no per-application microphone permission.
    deps.microphoneAuthorized = [] { return true; };

    deps.backendClient = std::make_shared<BackendClient>(QtHttpTransport::create(), mainQueue);
    deps.sessionStore = sessions;

    // Indexed beside the start-up; a question asked before it is done waits for it.
    deps.shortcutKnowledge = MacShortcutKnowledgeBase::loadInBackground();
    deps.initialHardwareInfo.modelIdentifier = MacHardwareInfo::kernelModel();
    deps.loadHardwareInfo = [] { return MacHardwareInfo::load(FprintdFingerprintProbe()); };
    deps.operatingSystemVersion = QSysInfo::prettyProductName();

    deps.speechSynthesizer = EspeakSpeechSynthesizer::create(mainQueue, *queues, outputs);
    deps.bidirectionalTTS = makeVoiceClient(sessions, scheduler, mainQueue, *queues);
    deps.pcmPlayer = std::make_shared<StreamingPCMPlayer>(*outputs, mainQueue, 24000);
    deps.previewPlayers = std::make_shared<Mpg123AudioFilePlayerFactory>(outputs);

    if (auto recorder = std::dynamic_pointer_cast<ClientDiagnostics>(inputs.diagnostics)) {
        deps.flushDiagnostics = [weak = std::weak_ptr<ClientDiagnostics>(recorder)] {
            if (auto diagnostics = weak.lock()) diagnostics->flushPending();
        };
    }
    deps.diagnostics = std::move(inputs.diagnostics);
    deps.frontmostApplication = std::move(inputs.frontmostApplication);
    deps.ownBundleIdentifier = BundleInfo::main().bundleIdentifier().value_or(QStringLiteral("local.qmr.voxbee"));
    deps.ownProcessIdentifier = QCoreApplication::applicationPid();
    deps.hotKeyLabel = inputs.hotKeyLabel;

    return AssistantController::create(std::move(deps));
}

} // namespace AssistantAssembly
