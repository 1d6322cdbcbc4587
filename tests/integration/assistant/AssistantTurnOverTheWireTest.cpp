// One whole voice turn through the real HTTP and WebSocket transports: the
// chat streams from a loopback HTTP server, the cloud voice from a loopback
// WebSocket server that speaks the synthesis frames, and the audio ends in a
// sound output the test plays by hand.

#include "unit/assistant/AssistantFakes.h"

#include "support/LoopbackHttpServer.h"

#include "assistant/AssistantController.h"
#include "backend/BackendClient.h"
#include "backend/KeychainStore.h"
#include "backend/SessionHolder.h"
#include "core/AppLog.h"
#include "knowledge/MacShortcutKnowledgeBase.h"
#include "platform/linux/QtHttpTransport.h"
#include "platform/linux/QtMainQueue.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/QtSerialQueue.h"
#include "platform/linux/QtWebSocket.h"
#include "platform/testing/FakeAudioFilePlayer.h"
#include "platform/testing/FakeFrontmostApplication.h"
#include "platform/testing/FakeNetworkPathMonitor.h"
#include "platform/testing/FakePCMOutput.h"
#include "platform/testing/FakeSpeechSynthesizer.h"
#include "platform/testing/MemorySecretStore.h"
#include "platform/testing/MemorySettings.h"
#include "platform/testing/RecordingDiagnostics.h"
#include "speech/output/StreamingPCMPlayer.h"
#include "speech/output/VolcengineBidirectionalTTSClient.h"
#include "speech/output/VolcengineBidirectionalTTSProtocol.h"
#include "speech/recognition/NetworkAvailabilityMonitor.h"
#include "speech/recognition/VoiceEndpointFactory.h"

#include "support/TestHelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

namespace P = VolcengineBidirectionalTTSProtocol;

namespace {

// The relayed synthesis service: every sentence is answered with its start,
// two chunks of 24 kHz PCM and its end; FinishSession ends the session.
class VoiceServer {
public:
    VoiceServer() : m_server(QStringLiteral("voice"), QWebSocketServer::NonSecureMode)
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QWebSocketServer::newConnection, [this] {
            QWebSocket* socket = m_server.nextPendingConnection();
            authorization = socket->request().rawHeader("Authorization");
            QObject::connect(socket, &QWebSocket::binaryMessageReceived,
                             [this, socket](const QByteArray& frame) { handle(socket, frame); });
        });
    }

    QUrl baseURL() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

    QStringList sentences;
    QList<qint32> events;
    QByteArray authorization;
    std::function<void()> onFirstAudio;
    int chunksSent = 0;

private:
    void handle(QWebSocket* socket, const QByteArray& frame)
    {
        const auto request = P::parseRequest(frame);
        if (!request) return;
        events.append(request->event);
        auto send = [socket](int type, qint32 event, const QByteArray& payload) {
            socket->sendBinaryMessage(P::response(type, event, "session-1", payload));
        };
        switch (request->event) {
        case P::Event::startConnection:
            send(P::MessageType::fullServerResponse, P::Event::connectionStarted, "{}");
            break;
        case P::Event::startSession:
            send(P::MessageType::fullServerResponse, P::Event::sessionStarted, "{}");
            break;
        case P::Event::taskRequest: {
            const QString text =
                QJsonDocument::fromJson(request->payload).object()["req_params"].toObject()["text"].toString();
            sentences.append(text);
            send(P::MessageType::fullServerResponse, P::Event::sentenceStart, "{}");
            for (int i = 0; i < 2; ++i) {
                send(P::MessageType::audioOnlyResponse, P::Event::audioResponse, pcmChunk(++chunksSent));
                if (chunksSent == 1 && onFirstAudio) onFirstAudio();
            }
            send(P::MessageType::fullServerResponse, P::Event::sentenceEnd,
                 QJsonDocument(QJsonObject{{QStringLiteral("text"), text}}).toJson(QJsonDocument::Compact));
            break;
        }
        case P::Event::finishSession:
            send(P::MessageType::fullServerResponse, P::Event::sessionFinished, "{}");
            break;
        default:
            break;
        }
    }
    // 10 ms of a quiet tone; every chunk differs so the order can be checked.
    static QByteArray pcmChunk(int number)
    {
        QByteArray pcm(480, '\0');
        for (int i = 0; i < pcm.size(); i += 2)
            pcm[i] = char(number);
        return pcm;
    }

    QWebSocketServer m_server;
};

// Qt timers whose work can be dropped at the end of the test. A pending
// QtScheduler timer keeps its target queue alive until it fires, even when
// cancelled; a serial queue released only while the application object is
// being destroyed never gets its worker thread to stop.
class DroppableScheduler : public Scheduler {
public:
    explicit DroppableScheduler(std::shared_ptr<MainQueue> main) : m_main(std::move(main)) {}

    Cancelable after(std::shared_ptr<Queue> queue, double seconds, std::function<void()> work) override
    {
        auto item = std::make_shared<Item>(Item{std::move(queue), std::move(work), Cancelable::make()});
        m_items.push_back(item);
        std::weak_ptr<Item> weak = item;
        m_timers.after(m_main, seconds, [weak] {
            auto item = weak.lock();
            if (!item || item->handle.isCancelled()) return;
            item->queue->post([item] {
                if (!item->handle.isCancelled()) item->work();
            });
        });
        return item->handle;
    }
    QDateTime now() const override { return m_timers.now(); }
    void dropAll() { m_items.clear(); }

private:
    struct Item {
        std::shared_ptr<Queue> queue;
        std::function<void()> work;
        Cancelable handle;
    };
    std::shared_ptr<MainQueue> m_main;
    QtScheduler m_timers;
    std::vector<std::shared_ptr<Item>> m_items;
};

QString sseLine(const QJsonObject& event)
{
    return QStringLiteral("data: ") + QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)) +
           QStringLiteral("\n\n");
}

TEST(AssistantTurnOverTheWireTest, WholeTurnFromFinalTextToTheLastSpokenChunk)
{
    QTemporaryDir logDir;
    const QString logPath = logDir.filePath(QStringLiteral("voxbee.log"));
    AppLog::setLogFilePath(logPath);
    AppLog::setMirrorToStandardError(false);

    VoiceServer voice;
    std::shared_ptr<LoopbackHttpServer::Connection> chatConnection;
    LoopbackHttpServer backend(
        [&](const LoopbackHttpServer::Request& request, std::shared_ptr<LoopbackHttpServer::Connection> connection) {
            if (request.path != "/v1/chat/stream") {
                connection->write(LoopbackHttpServer::reply(404));
                return;
            }
            chatConnection = connection;
            connection->write(LoopbackHttpServer::streamHead(200, {{"Content-Type", "text/event-stream"}}));
            connection->write(QByteArray(": keep-alive\n\n") +
                              sseLine({{QStringLiteral("delta"), QStringLiteral("选中文字后按 ⌘C")}}).toUtf8());
            connection->write(sseLine({{QStringLiteral("delta"), QStringLiteral("。")}}).toUtf8());
        });
    // The rest of the answer only once the first audio is on its way, so
    // that the order of the milestones is the one a user hears.
    voice.onFirstAudio = [&] {
        chatConnection->writeAfter(300,
                                   sseLine({{QStringLiteral("delta"), QStringLiteral("然后按 ⌘V 粘贴")}}).toUtf8() +
                                       sseLine({{QStringLiteral("done"), true}}).toUtf8() + "data: [DONE]\n\n");
        chatConnection->closeAfter(350);
    };

    auto mainQueue = std::make_shared<QtMainQueue>();
    auto scheduler = std::make_shared<DroppableScheduler>(mainQueue);
    auto queues = std::make_shared<QtSerialQueueFactory>();
    auto secrets = std::make_shared<MemorySecretStore>();
    auto sessions = std::make_shared<SessionStore>(KeychainStore(secrets, QStringLiteral("local.qmr.voxbee.wire")));
    ASSERT_TRUE(sessions->save({QStringLiteral("wire-token"), QStringLiteral("me@example.com")}).ok());
    auto holder = std::make_shared<SessionHolder>(*sessions);
    FakePCMOutputFactory outputs;
    auto panel = std::make_shared<FakePanel>();
    auto system = std::make_shared<FakeRecognizer>();
    auto synthesizer = std::make_shared<FakeSpeechSynthesizer>();

    const VoiceEndpointFactory endpoints(
        [holder]() -> std::optional<QString> {
            if (const auto session = holder->current()) return session->token;
            return std::nullopt;
        },
        [&voice] { return voice.baseURL(); });

    AssistantController::Dependencies deps;
    deps.scheduler = scheduler;
    deps.mainQueue = mainQueue;
    deps.queues = queues;
    deps.settings = std::make_shared<MemorySettings>();
    deps.panel = panel;
    deps.loginWindow = std::make_shared<FakeLoginWindow>();
    deps.helpCenter = std::make_shared<FakeHelpCenter>();
    deps.speechRecognizer = system;
    deps.volcengineRecognizer = std::make_shared<FakeRecognizer>();
    deps.networkMonitor =
        std::make_shared<NetworkAvailabilityMonitor>(std::make_shared<FakeNetworkPathMonitor>(), *queues);
    deps.backendClient =
        std::make_shared<BackendClient>(QtHttpTransport::create(), mainQueue, [&backend] { return backend.url(); });
    deps.sessionStore = holder;
    deps.shortcutKnowledge = std::make_shared<const MacShortcutKnowledgeBase>(
        std::nullopt, QStringLiteral("### 复制与粘贴\n复制按 Command + C，粘贴按 Command + V。\n"));
    deps.initialHardwareInfo.modelIdentifier = QStringLiteral("PC-1");
    deps.operatingSystemVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    deps.speechSynthesizer = synthesizer;
    deps.bidirectionalTTS = VolcengineBidirectionalTTSClient::create(
        [endpoints]() -> std::optional<TTSEndpoint> {
            const auto tts = endpoints.tts();
            if (!tts) return std::nullopt;
            return TTSEndpoint{tts->url, tts->httpHeaders()};
        },
        std::make_shared<QtWebSocketFactory>(), *queues, scheduler, mainQueue);
    deps.pcmPlayer = std::make_shared<StreamingPCMPlayer>(outputs, mainQueue, 24000);
    deps.previewPlayers = std::make_shared<FakeAudioFilePlayerFactory>();
    deps.diagnostics = std::make_shared<RecordingDiagnostics>();
    deps.frontmostApplication = std::make_shared<FakeFrontmostApplication>();
    auto controller = AssistantController::create(std::move(deps));
    QStringList states;
    controller->onStateChange = [&](const AssistantState& state) {
        static const char* names[] = {"idle", "listening", "generating", "speaking", "failed"};
        states.append(QString::fromLatin1(names[int(state.kind())]) + state.message());
    };
    controller->start();

    controller->toggle();
    ASSERT_TRUE(system->grant());
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return system->running; }, 5000));
    system->transcript(QStringLiteral("怎么复制粘贴"));
    system->final(QStringLiteral("怎么复制粘贴"));

    // Everything has been synthesized and the session has ended; the audio
    // waits in the sound output.
    FakePCMOutput& speaker = *outputs.latest();
    ASSERT_TRUE(TestHelpers::waitUntil(
        [&] { return voice.events.contains(P::Event::finishSession) && speaker.chunks.size() == 4; }, 10000))
        << logPath.toStdString();
    ASSERT_TRUE(TestHelpers::waitUntil(
        [&] { return QString::fromUtf8(TestHelpers::readFile(logPath)).contains(QStringLiteral("SessionFinished")); },
        5000));
    EXPECT_EQ(states.last(), QStringLiteral("speaking"));

    while (speaker.playNext())
        QCoreApplication::processEvents();
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return states.last() == QStringLiteral("idle"); }, 5000));

    EXPECT_EQ(states, (QStringList{QStringLiteral("listening"), QStringLiteral("generating"),
                                   QStringLiteral("speaking"), QStringLiteral("idle")}));
    EXPECT_EQ(voice.sentences,
              (QStringList{QStringLiteral("选中文字后按  Command C。"), QStringLiteral("然后按  Command V 粘贴")}));
    EXPECT_EQ(voice.authorization, QByteArray("Bearer wire-token"));
    EXPECT_TRUE(synthesizer->spoken.empty());
    EXPECT_EQ(panel->last().answer, QStringLiteral("选中文字后按 ⌘C。然后按 ⌘V 粘贴"));
    EXPECT_EQ(controller->history(),
              (QList<ChatMessage>{{QStringLiteral("user"), QStringLiteral("怎么复制粘贴")},
                                  {QStringLiteral("assistant"), QStringLiteral("选中文字后按 ⌘C。然后按 ⌘V 粘贴")}}));

    // The request as the backend saw it.
    ASSERT_EQ(backend.requests.size(), 1);
    EXPECT_EQ(backend.requests[0].header("Authorization"), QByteArray("Bearer wire-token"));
    const QJsonArray messages =
        QJsonDocument::fromJson(backend.requests[0].body).object()[QStringLiteral("messages")].toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].toObject()["content"].toString().endsWith(
        QStringLiteral("\n可参考的 Apple 官方资料：\n复制与粘贴\n复制按 Command + C，粘贴按 Command + V。")));

    QStringList timings;
    for (const QString& line : QString::fromUtf8(TestHelpers::readFile(logPath)).split('\n', Qt::SkipEmptyParts)) {
        const QString message = line.section(QLatin1Char(' '), 1);
        if (message.startsWith(QStringLiteral("时间点：")))
            timings.append(message.mid(4).section(QStringLiteral("，识别完成起"), 0, 0));
    }
    EXPECT_EQ(timings, (QStringList{QStringLiteral("识别完成"), QStringLiteral("后台返回第一个字"),
                                    QStringLiteral("双向豆包连接成功（SessionStarted）"),
                                    QStringLiteral("双向豆包第一个音频小块"), QStringLiteral("第一句语音开始"),
                                    QStringLiteral("后台回答完成"), QStringLiteral("通知双向豆包结束本轮"),
                                    QStringLiteral("双向豆包会话结束（SessionFinished）"), QStringLiteral("全部播完")}))
        << timings.join(QStringLiteral(" | ")).toStdString();

    controller.reset();
    scheduler->dropAll();
    AppLog::setLogFilePath(QString());
    AppLog::setMirrorToStandardError(true);
}

} // namespace
