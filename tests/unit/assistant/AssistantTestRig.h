#pragma once

// The assistant with every outside piece replaced: recognisers, views, the
// backend's HTTP transport, the voice socket, the sound output and the system
// voice, all on one VirtualClock.

#include "unit/assistant/AssistantFakes.h"

#include "assistant/AssistantController.h"
#include "backend/BackendClient.h"
#include "backend/KeychainStore.h"
#include "backend/SessionStore.h"
#include "core/AppLog.h"
#include "knowledge/MacShortcutKnowledgeBase.h"
#include "platform/testing/FakeAudioFilePlayer.h"
#include "platform/testing/FakeFrontmostApplication.h"
#include "platform/testing/FakeHttpTransport.h"
#include "platform/testing/FakeNetworkPathMonitor.h"
#include "platform/testing/FakePCMOutput.h"
#include "platform/testing/FakeSpeechSynthesizer.h"
#include "platform/testing/FakeWebSocket.h"
#include "platform/testing/MemorySecretStore.h"
#include "platform/testing/MemorySettings.h"
#include "platform/testing/RecordingDiagnostics.h"
#include "platform/testing/VirtualClock.h"
#include "speech/output/StreamingPCMPlayer.h"
#include "speech/output/VolcengineBidirectionalTTSClient.h"
#include "speech/output/VolcengineBidirectionalTTSProtocol.h"
#include "speech/recognition/NetworkAvailabilityMonitor.h"

#include "support/TestHelpers.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace AssistantTesting {

namespace P = VolcengineBidirectionalTTSProtocol;

inline const QString kOSVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");

// Two entries about screenshots (both found by "截图") and one about copying.
inline const QString kKnowledge = QStringLiteral("# 快捷键\n"
                                                 "### 截图整个屏幕\n"
                                                 "按 Command + Shift + 3。\n"
                                                 "### 截图后编辑\n"
                                                 "截图后点右下角的缩略图可以标注。\n"
                                                 "### 复制\n"
                                                 "按 Command + C。\n");

inline QString stateName(const AssistantState& state)
{
    switch (state.kind()) {
    case AssistantState::Kind::idle:
        return QStringLiteral("idle");
    case AssistantState::Kind::listening:
        return QStringLiteral("listening");
    case AssistantState::Kind::generating:
        return QStringLiteral("generating");
    case AssistantState::Kind::speaking:
        return QStringLiteral("speaking");
    case AssistantState::Kind::failed:
        return QStringLiteral("failed(") + state.message() + QLatin1Char(')');
    }
    return {};
}

// The voices of the assistant with everything outside replaced: the session
// of this run, the voice socket, the sound output and the system voice, on
// one VirtualClock, with the log in a temporary file.
class VoiceRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_logPath =
            QDir::temp().filePath(QStringLiteral("assistant-%1.log").arg(QUuid::createUuid().toString(QUuid::Id128)));
        AppLog::setLogFilePath(m_logPath);
        AppLog::setMirrorToStandardError(false);
        AppLog::setClock([clock = clock] { return clock->now(); });
    }
    void TearDown() override
    {
        AppLog::setClock({});
        AppLog::setLogFilePath(QString());
        AppLog::setMirrorToStandardError(true);
    }

    // A fresh cloud voice client on the fake sockets, as the program wires it.
    std::shared_ptr<VolcengineBidirectionalTTSClient> makeVoiceClient()
    {
        tts = VolcengineBidirectionalTTSClient::create(
            [this]() -> std::optional<TTSEndpoint> {
                // As the program wires it: the session of this run, from memory.
                const auto session = holder->current();
                if (!session || !voiceEndpointAvailable) return std::nullopt;
                return TTSEndpoint{QUrl(QStringLiteral("ws://backend.test/v1/voice/tts")),
                                   {{"Authorization", "Bearer " + session->token.toUtf8()}}};
            },
            sockets, *clock, clock, clock->mainQueue());
        return tts;
    }

    void storeSession(const QString& token = QStringLiteral("token-1"),
                      const QString& email = QStringLiteral("user@example.com"))
    {
        ASSERT_TRUE(sessions->save({token, email}).ok());
    }

public:
    // --- the cloud voice ---
    std::shared_ptr<FakeWebSocket> voiceSocket() const { return sockets->latest(); }
    void serveVoice(qint32 event, const QByteArray& payload = "{}")
    {
        const int type =
            event == P::Event::audioResponse ? P::MessageType::audioOnlyResponse : P::MessageType::fullServerResponse;
        voiceSocket()->simulateBinary(P::response(type, event, "session", payload));
        clock->runPending();
    }
    void connectVoice()
    {
        clock->runPending();
        voiceSocket()->simulateOpen();
        clock->runPending();
        serveVoice(P::Event::connectionStarted);
        serveVoice(P::Event::sessionStarted);
    }
    void voiceAudio(int chunks = 1)
    {
        for (int i = 0; i < chunks; ++i)
            serveVoice(P::Event::audioResponse, QByteArray(480, char(i + 1)));
    }
    void voiceSentenceStart() { serveVoice(P::Event::sentenceStart); }
    // Sentences the voice socket was asked to synthesize, in order.
    QStringList voiceSentences() const
    {
        QStringList out;
        for (const QByteArray& frame : voiceSocket()->binaryMessages()) {
            const auto request = P::parseRequest(frame);
            if (request && request->event == P::Event::taskRequest)
                out.append(
                    QJsonDocument::fromJson(request->payload).object()["req_params"].toObject()["text"].toString());
        }
        return out;
    }
    QList<qint32> voiceEvents() const
    {
        QList<qint32> out;
        for (const QByteArray& frame : voiceSocket()->binaryMessages()) {
            if (const auto request = P::parseRequest(frame)) out.append(request->event);
        }
        return out;
    }

    // --- the sound output and the system voice ---
    FakePCMOutput& speaker() const { return *outputs.latest(); }
    void playChunks(int count)
    {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(speaker().playNext());
            clock->runPending();
        }
    }
    QStringList systemSpoken() const
    {
        QStringList out;
        for (const auto& spoken : synthesizer->spoken)
            out.append(spoken.utterance.text);
        return out;
    }
    // Lets the system voice speak everything it has queued.
    void speakAllSystem()
    {
        while (synthesizer->startNext()) {
            clock->runPending();
            synthesizer->finishCurrent();
            clock->runPending();
        }
    }

    // --- the log ---
    QStringList logLines() const
    {
        QStringList lines;
        for (const QString& line : QString::fromUtf8(TestHelpers::readFile(m_logPath)).split('\n', Qt::SkipEmptyParts))
            lines.append(line.section(QLatin1Char(' '), 1));
        return lines;
    }
    // The timing labels written so far, in order.
    QStringList timingLabels() const
    {
        QStringList out;
        for (const QString& line : logLines()) {
            if (!line.startsWith(QStringLiteral("时间点："))) continue;
            out.append(line.mid(4).section(QStringLiteral("，识别完成起"), 0, 0));
        }
        return out;
    }
    bool logged(const QString& line) const { return logLines().contains(line); }

public:
    std::shared_ptr<VirtualClock> clock = VirtualClock::create();
    std::shared_ptr<MemorySettings> settings = std::make_shared<MemorySettings>();
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<SessionStore> sessions =
        std::make_shared<SessionStore>(KeychainStore(secrets, QStringLiteral("local.qmr.voxbee.test")));
    std::shared_ptr<SessionHolder> holder = std::make_shared<SessionHolder>(*sessions);
    std::shared_ptr<FakeWebSocketFactory> sockets = std::make_shared<FakeWebSocketFactory>();
    FakePCMOutputFactory outputs;
    std::shared_ptr<FakeSpeechSynthesizer> synthesizer = std::make_shared<FakeSpeechSynthesizer>();
    std::shared_ptr<FakeAudioFilePlayerFactory> previewPlayers = std::make_shared<FakeAudioFilePlayerFactory>();
    std::optional<QUrl> previewURL;
    bool voiceEndpointAvailable = true;
    std::shared_ptr<VolcengineBidirectionalTTSClient> tts;

private:
    QString m_logPath;
};

class AssistantTest : public VoiceRig {
protected:
    void SetUp() override
    {
        VoiceRig::SetUp();
        loadedInfo.modelName = QStringLiteral("ThinkPad X1");
        loadedInfo.chipName = QStringLiteral("Intel i7");
        loadedInfo.memory = QStringLiteral("16 GB");
        loadedInfo.touchIDStatus = QStringLiteral("没有可用的触控 ID");
        build();
    }
    void TearDown() override
    {
        controller.reset();
        VoiceRig::TearDown();
    }

    void build()
    {
        controller.reset(); // the shared fakes are handed to one controller at a time
        AssistantController::Dependencies deps;
        deps.scheduler = clock;
        deps.mainQueue = clock->mainQueue();
        deps.queues = clock;
        deps.settings = settings;
        deps.panel = panel;
        deps.loginWindow = login;
        deps.helpCenter = help;
        deps.speechRecognizer = system;
        deps.volcengineRecognizer = cloud;
        deps.networkMonitor = std::make_shared<NetworkAvailabilityMonitor>(pathMonitor, *clock);
        deps.microphoneAuthorized = [this] { return microphoneAuthorized; };
        deps.backendClient = std::make_shared<BackendClient>(
            http, clock->mainQueue(), [] { return QUrl(QStringLiteral("https://backend.test")); });
        deps.sessionStore = holder;
        deps.shortcutKnowledge = std::make_shared<const MacShortcutKnowledgeBase>(std::nullopt, kKnowledge);
        deps.initialHardwareInfo.modelIdentifier = QStringLiteral("PC-1");
        deps.loadHardwareInfo = [this] { return loadedInfo; };
        deps.operatingSystemVersion = kOSVersion;
        deps.speechSynthesizer = synthesizer;
        deps.bidirectionalTTS = makeVoiceClient();
        deps.pcmPlayer = std::make_shared<StreamingPCMPlayer>(outputs, clock->mainQueue(), 24000);
        deps.previewPlayers = previewPlayers;
        deps.previewURL = [this](AssistantVoiceStyle) { return previewURL; };
        deps.diagnostics = diagnostics;
        deps.flushDiagnostics = [this] { ++diagnosticsFlushes; };
        deps.frontmostApplication = frontmost;
        deps.ownBundleIdentifier = QStringLiteral("local.qmr.voxbee");
        deps.ownProcessIdentifier = 4242;
        deps.hotKeyLabel = QStringLiteral("Control + Option + 空格");
        controller = AssistantController::create(std::move(deps));
        controller->onStateChange = [this](const AssistantState& s) { states.append(stateName(s)); };
    }

    // --- account ---
    void signIn()
    {
        storeSession();
        controller->refreshLoginState(false);
    }

    // --- recording ---
    // Toggle from idle and let the system recogniser start listening.
    void startListening(FakeRecognizer& recognizer)
    {
        controller->toggle();
        clock->runPending();
        ASSERT_TRUE(recognizer.grant());
        clock->runPending();
    }
    // A whole recording that ends with `question`.
    void ask(const QString& question)
    {
        startListening(*system);
        system->final(question);
        clock->runPending();
    }

    // --- the chat stream ---
    std::shared_ptr<FakeHttpTransport::Exchange> chat() const
    {
        return http->latest(QStringLiteral("/v1/chat/stream"));
    }
    QJsonArray chatMessages(const std::shared_ptr<FakeHttpTransport::Exchange>& exchange) const
    {
        return QJsonDocument::fromJson(exchange->request.body.value_or(QByteArray())).object()["messages"].toArray();
    }
    static QByteArray dataLine(const QJsonObject& event)
    {
        return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n";
    }
    void openChat()
    {
        chat()->respondHead(200);
        clock->runPending();
    }
    void sendDelta(const QString& delta)
    {
        chat()->sendBody(dataLine({{QStringLiteral("delta"), delta}}));
        clock->runPending();
    }
    void sendDone(const std::optional<QString>& answer = std::nullopt)
    {
        QJsonObject event{{QStringLiteral("done"), true}};
        if (answer) event[QStringLiteral("answer")] = *answer;
        chat()->sendBody(dataLine(event));
        chat()->endBody();
        clock->runPending();
    }
    void sendStreamError(const QString& message)
    {
        chat()->sendBody(dataLine({{QStringLiteral("error"), message}}));
        chat()->endBody();
        clock->runPending();
    }
    // A whole successful answer made of these deltas.
    void answer(const QStringList& deltas)
    {
        openChat();
        for (const QString& delta : deltas)
            sendDelta(delta);
        sendDone();
    }

public:
    std::shared_ptr<FakeHttpTransport> http = std::make_shared<FakeHttpTransport>();
    std::shared_ptr<RecordingDiagnostics> diagnostics = std::make_shared<RecordingDiagnostics>();
    std::shared_ptr<FakeFrontmostApplication> frontmost = std::make_shared<FakeFrontmostApplication>();
    std::shared_ptr<FakeNetworkPathMonitor> pathMonitor = std::make_shared<FakeNetworkPathMonitor>();
    std::shared_ptr<FakePanel> panel = std::make_shared<FakePanel>();
    std::shared_ptr<FakeLoginWindow> login = std::make_shared<FakeLoginWindow>();
    std::shared_ptr<FakeHelpCenter> help = std::make_shared<FakeHelpCenter>();
    std::shared_ptr<FakeRecognizer> system = std::make_shared<FakeRecognizer>();
    std::shared_ptr<FakeRecognizer> cloud = std::make_shared<FakeRecognizer>();
    MacHardwareInfo loadedInfo;
    bool microphoneAuthorized = true;
    int diagnosticsFlushes = 0;

    std::shared_ptr<AssistantController> controller;
    QStringList states;
};

} // namespace AssistantTesting
