#include "speech/recognition/ASRProtocol.h"
#include "speech/recognition/VolcengineASRClient.h"

#include "platform/linux/QtMainQueue.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/QtSerialQueue.h"
#include "platform/linux/QtWebSocket.h"

#include "support/TestHelpers.h"

#include "RecognitionServer.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

namespace {

// Lets the real timers of a finished session run out while the event loop is
// still alive: a pending timer keeps its serial queue, whose thread cannot be
// stopped any more once the application object is being torn down.
void drain(std::shared_ptr<VolcengineASRClient>& client)
{
    client.reset();
    TestHelpers::waitUntil([] { return false; }, 400);
}

struct Outcome {
    QStringList results;
    std::optional<QString> finished;
    std::optional<QString> error;
    bool onMainThread = true;
};

std::shared_ptr<VolcengineASRClient> makeClient(RecognitionServer& server, Outcome& outcome,
                                                QtSerialQueueFactory& queues)
{
    const QUrl base = server.base();
    auto client = VolcengineASRClient::create(
        VoiceEndpointFactory([] { return std::optional(QStringLiteral("session-token")); }, [base] { return base; }),
        std::make_shared<QtWebSocketFactory>(), queues, std::make_shared<QtScheduler>(),
        std::make_shared<QtMainQueue>());
    QThread* main = QThread::currentThread();
    auto check = [&outcome, main] {
        if (QThread::currentThread() != main) outcome.onMainThread = false;
    };
    client->onResult = [&outcome, check](const QString& t) {
        check();
        outcome.results.append(t);
    };
    client->onFinished = [&outcome, check](const QString& t) {
        check();
        outcome.finished = t;
    };
    client->onError = [&outcome, check](const RecognitionFailure& e) {
        check();
        outcome.error = e.description();
    };
    return client;
}

TEST(VolcengineASRClientIntegrationTest, StreamsGzippedFramesAndDeliversPartialAndFinalText)
{
    RecognitionServer server;
    QtSerialQueueFactory queues;
    Outcome outcome;
    auto client = makeClient(server, outcome, queues);

    client->start();
    QByteArray audio[3];
    for (int i = 0; i < 3; ++i) {
        audio[i] = QByteArray(6400, char(i + 1));
        client->sendAudio(audio[i], false);
    }
    client->sendAudio(QByteArray(3200, '\x7f'), true);

    ASSERT_TRUE(TestHelpers::waitUntil([&] { return outcome.finished || outcome.error; }, 10000));
    EXPECT_FALSE(outcome.error) << outcome.error->toStdString();
    EXPECT_EQ(outcome.finished, QStringLiteral("打开终端。"));
    EXPECT_EQ(outcome.results, (QStringList{"打", "打开", "打开终端。"}));
    EXPECT_TRUE(outcome.onMainThread);

    EXPECT_EQ(server.path, QStringLiteral("/v1/voice/asr"));
    EXPECT_EQ(server.authorization, QByteArray("Bearer session-token"));
    EXPECT_TRUE(server.decodeErrors.isEmpty()) << server.decodeErrors.join(',').toStdString();
    ASSERT_EQ(server.received.size(), 5u);
    std::vector<qint32> sequence;
    for (const auto& r : server.received)
        sequence.push_back(r.request.sequence);
    EXPECT_EQ(sequence, (std::vector<qint32>{1, 2, 3, 4, -5}));
    EXPECT_EQ(QJsonDocument::fromJson(server.received[0].request.payload).object(), ASRProtocol::configuration());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(server.received[size_t(i) + 1].request.payload, audio[i]);
    EXPECT_EQ(server.received[4].request.payload, QByteArray(3200, '\x7f'));
    // The queued segments were paced, not sent in one burst; the last one
    // follows the final ordinary segment without waiting for a slot.
    for (size_t i = 2; i + 1 < server.received.size(); ++i)
        EXPECT_GE(server.received[i].atMs - server.received[i - 1].atMs, 150) << i;

    // The client closed its side with "going away".
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return server.closeCode != -1; }));
    EXPECT_EQ(server.closeCode, QWebSocketProtocol::CloseCodeGoingAway);
    drain(client);
}

TEST(VolcengineASRClientIntegrationTest, ServerCloseFinishesWithTheTextSoFar)
{
    RecognitionServer server;
    server.closeAfterFirstAudio = true;
    QtSerialQueueFactory queues;
    Outcome outcome;
    auto client = makeClient(server, outcome, queues);

    client->start();
    client->sendAudio(QByteArray(6400, '\1'), false);
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return outcome.finished || outcome.error; }, 10000));
    EXPECT_EQ(outcome.finished, QStringLiteral("半句话"));
    EXPECT_FALSE(outcome.error);
    drain(client);
}

TEST(VolcengineASRClientIntegrationTest, NoServerIsAConnectionError)
{
    QTcpServer reserve;
    reserve.listen(QHostAddress::LocalHost, 0);
    const QUrl base(QStringLiteral("http://127.0.0.1:%1").arg(reserve.serverPort()));
    reserve.close();

    QtSerialQueueFactory queues;
    Outcome outcome;
    auto client = VolcengineASRClient::create(
        VoiceEndpointFactory([] { return std::optional(QStringLiteral("t")); }, [base] { return base; }),
        std::make_shared<QtWebSocketFactory>(), queues, std::make_shared<QtScheduler>(),
        std::make_shared<QtMainQueue>());
    client->onError = [&](const RecognitionFailure& e) { outcome.error = e.description(); };
    client->onFinished = [&](const QString& t) { outcome.finished = t; };
    client->start();
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return outcome.finished || outcome.error; }, 10000));
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->startsWith(QStringLiteral("语音识别连接失败："))) << outcome.error->toStdString();
    drain(client);
}

} // namespace
