#include "speech/recognition/VolcengineASRClient.h"
#include "speech/recognition/ASRProtocol.h"

#include "platform/testing/FakeWebSocket.h"
#include "platform/testing/VirtualClock.h"

#include "LogCapture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <vector>

namespace {

QByteArray partial(const QString& text, bool isLast = false, qint32 seq = 2)
{
    return ASRProtocol::serverResponse(QJsonObject{{"result", QJsonObject{{"text", text}}}}, isLast, seq).value();
}

QByteArray emptyResponse(bool isLast = false)
{
    return ASRProtocol::serverResponse({}, isLast, 1).value();
}

class VolcengineASRClientTest : public ::testing::Test {
protected:
    VolcengineASRClientTest()
    {
        client = VolcengineASRClient::create(
            VoiceEndpointFactory([this] { return token; },
                                 [] { return QUrl(QStringLiteral("https://api.example.com")); }),
            sockets, *clock, clock, clock->mainQueue());
        client->onResult = [this](const QString& t) { events.push_back(QStringLiteral("result:") + t); };
        client->onFinished = [this](const QString& t) { events.push_back(QStringLiteral("finished:") + t); };
        client->onError = [this](const RecognitionFailure& e) {
            events.push_back(QStringLiteral("error:") + e.description());
        };
    }

    // Starts a session and lets the socket open.
    std::shared_ptr<FakeWebSocket> startOpen()
    {
        client->start();
        clock->runPending();
        auto socket = sockets->latest();
        socket->simulateOpen();
        clock->runPending();
        return socket;
    }

    // Sequence numbers of the audio frames the socket has sent (the configuration excluded).
    static std::vector<qint32> audioSequence(const FakeWebSocket& socket)
    {
        std::vector<qint32> out;
        for (const QByteArray& frame : socket.binaryMessages()) {
            const auto request = ASRProtocol::parseRequest(frame).value();
            if (request.messageType == ASRProtocol::audioOnlyRequest) out.push_back(request.sequence);
        }
        return out;
    }

    LogCapture log;
    std::shared_ptr<VirtualClock> clock = VirtualClock::create();
    std::shared_ptr<FakeWebSocketFactory> sockets = std::make_shared<FakeWebSocketFactory>();
    std::optional<QString> token = QStringLiteral("tok");
    std::shared_ptr<VolcengineASRClient> client;
    QStringList events;
};

TEST_F(VolcengineASRClientTest, ConnectsToTheRelayAndSendsTheConfigurationFirst)
{
    auto socket = startOpen();
    EXPECT_EQ(socket->openedUrl, QUrl(QStringLiteral("wss://api.example.com/v1/voice/asr")));
    EXPECT_EQ(socket->openedHeaders, (HttpHeaders{{"Authorization", "Bearer tok"}}));
    EXPECT_EQ(socket->openTimeout, 60);
    ASSERT_EQ(socket->binaryMessages().size(), 1u);
    const auto config = ASRProtocol::parseRequest(socket->binaryMessages()[0]).value();
    EXPECT_EQ(config.messageType, ASRProtocol::fullClientRequest);
    EXPECT_EQ(config.sequence, 1);
    EXPECT_EQ(QJsonDocument::fromJson(config.payload).object(), ASRProtocol::configuration());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("豆包识别配置已发送 seq=1")));
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(VolcengineASRClientTest, AudioWaitsForTheFirstResponseThenLeavesOneSegmentPer200ms)
{
    client->start();
    clock->runPending();
    auto socket = sockets->latest();
    // The user stops before the socket even opens: three segments and the last one queue up.
    for (int i = 0; i < 3; ++i)
        client->sendAudio(QByteArray(6400, char('a' + i)), false);
    client->sendAudio(QByteArray(1200, 'z'), true);
    socket->simulateOpen();
    clock->advance(1.0);
    EXPECT_EQ(socket->binaryMessages().size(), 1u); // the configuration only
    EXPECT_TRUE(audioSequence(*socket).empty());

    socket->simulateBinary(emptyResponse()); // no text, but it releases the audio
    clock->runPending();
    EXPECT_EQ(audioSequence(*socket), (std::vector<qint32>{2}));
    clock->advance(0.199);
    EXPECT_EQ(audioSequence(*socket).size(), 1u);
    clock->advance(0.001);
    EXPECT_EQ(audioSequence(*socket), (std::vector<qint32>{2, 3}));
    clock->advance(0.199);
    EXPECT_EQ(audioSequence(*socket).size(), 2u);
    // The last segment follows the final ordinary one at once.
    clock->advance(0.001);
    EXPECT_EQ(audioSequence(*socket), (std::vector<qint32>{2, 3, 4, -5}));

    const auto frames = socket->binaryMessages();
    EXPECT_EQ(ASRProtocol::parseRequest(frames[1]).value().payload, QByteArray(6400, 'a'));
    const auto last = ASRProtocol::parseRequest(frames[4]).value();
    EXPECT_TRUE(last.isLast());
    EXPECT_EQ(last.payload, QByteArray(1200, 'z'));

    // Once the queue is drained, a new segment leaves at once, and the pace holds again.
    clock->advance(5);
    EXPECT_EQ(socket->binaryMessages().size(), 5u);
}

TEST_F(VolcengineASRClientTest, SegmentsArrivingAfterTheAcknowledgementArePacedToo)
{
    auto socket = startOpen();
    socket->simulateBinary(emptyResponse());
    clock->runPending();
    client->sendAudio(QByteArray(6400, '1'), false);
    clock->runPending();
    EXPECT_EQ(audioSequence(*socket), (std::vector<qint32>{2})); // nothing waiting: leaves at once
    clock->advance(0.05);
    client->sendAudio(QByteArray(6400, '2'), false);
    client->sendAudio(QByteArray(), true);
    clock->advance(0.149);
    EXPECT_EQ(audioSequence(*socket).size(), 1u); // 200 ms after the previous send, not before
    clock->advance(0.001);
    // The ordinary segment keeps its slot; the last one behind it does not wait for another.
    EXPECT_EQ(audioSequence(*socket), (std::vector<qint32>{2, 3, -4}));
    EXPECT_TRUE(ASRProtocol::parseRequest(socket->binaryMessages().back()).value().payload.isEmpty());
}

// The recording ends (the pause rule fired, or the user stopped) while the
// loop waits for its next slot: the last segment leaves right away, and the
// loop's late turn sends nothing more.
TEST_F(VolcengineASRClientTest, TheLastSegmentLeavesAtOnceWhenTheRecordingEnds)
{
    auto socket = startOpen();
    socket->simulateBinary(emptyResponse());
    clock->runPending();
    client->sendAudio(QByteArray(6400, '1'), false);
    clock->runPending();
    clock->advance(0.05);
    client->sendAudio(QByteArray(800, 'z'), true);
    clock->runPending();
    EXPECT_EQ(audioSequence(*socket), (std::vector<qint32>{2, -3}));
    EXPECT_EQ(ASRProtocol::parseRequest(socket->binaryMessages().back()).value().payload, QByteArray(800, 'z'));
    clock->advance(1);
    EXPECT_EQ(audioSequence(*socket).size(), 2u);

    // Before the first response nothing leaves, the last segment included.
    auto second = startOpen();
    client->sendAudio(QByteArray(6400, '1'), false);
    client->sendAudio(QByteArray(800, 'z'), true);
    clock->advance(1);
    EXPECT_TRUE(audioSequence(*second).empty());
    second->simulateBinary(emptyResponse());
    clock->runPending();
    EXPECT_EQ(audioSequence(*second), (std::vector<qint32>{2, -3}));
}

TEST_F(VolcengineASRClientTest, ReportsOnlyNewNonEmptyTextsAndFinishesWithTheLatest)
{
    auto socket = startOpen();
    for (const QString& text : {QStringLiteral("打开"), QStringLiteral("打开"), QString(), QStringLiteral("打开访达")})
        socket->simulateBinary(partial(text));
    socket->simulateBinary(emptyResponse(true));
    socket->simulateBinary(partial(QStringLiteral("太晚了")));
    clock->advance(1);
    EXPECT_EQ(events, (QStringList{"result:打开", "result:打开访达", "finished:打开访达"}));
    EXPECT_TRUE(socket->closed);
    EXPECT_EQ(socket->closeCode, 1001);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("豆包识别完成：打开访达")));
}

TEST_F(VolcengineASRClientTest, LastResponseWithoutAnyTextFinishesEmpty)
{
    auto socket = startOpen();
    socket->simulateBinary(emptyResponse(true));
    clock->runPending();
    EXPECT_EQ(events, (QStringList{"finished:"}));
}

TEST_F(VolcengineASRClientTest, ServerCloseFinishesWithTheLatestTextAndLogsTheCode)
{
    auto socket = startOpen();
    socket->simulateBinary(partial(QStringLiteral("复制")));
    socket->simulateClose(1000);
    socket->simulateError(QStringLiteral("after the close"));
    clock->runPending();
    EXPECT_EQ(events, (QStringList{"result:复制", "finished:复制"}));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("豆包识别连接关闭 code=1000")));
}

TEST_F(VolcengineASRClientTest, FailuresEndTheSessionOnceWithTheirText)
{
    struct Case {
        const char* name;
        std::function<void(FakeWebSocket&)> act;
        QString error;
        QString logLine; // a line the failure leaves in the log
    };
    const std::vector<Case> cases = {
        {"transport error", [](FakeWebSocket& s) { s.simulateError(QStringLiteral("Connection refused")); },
         QStringLiteral("语音识别连接失败：Connection refused"),
         QStringLiteral("豆包识别连接错误：Connection refused")},
        {"handshake refused", [](FakeWebSocket& s) { s.simulateError(QStringLiteral("Bad Response 502")); },
         QStringLiteral("语音识别服务暂时不可用，请稍后再试。"), QStringLiteral("豆包识别连接错误：Bad Response 502")},
        {"unparsable frame", [](FakeWebSocket& s) { s.simulateBinary(QByteArray::fromHex("119010")); },
         QStringLiteral("语音识别返回了无法解析的数据。"),
         QStringLiteral("豆包识别返回解析失败：语音识别返回了无法解析的数据。")},
        {"server error frame",
         [](FakeWebSocket& s) { s.simulateBinary(ASRProtocol::errorResponse(45000001, QStringLiteral("参数错误"))); },
         QStringLiteral("语音识别出错（45000001）：参数错误"),
         QStringLiteral("豆包识别失败：语音识别出错（45000001）：参数错误")},
        {"send error",
         [](FakeWebSocket& s) {
             s.failSends(QStringLiteral("Broken pipe"));
             s.simulateBinary(emptyResponse());
         },
         QStringLiteral("语音识别连接失败：Broken pipe"),
         QStringLiteral("豆包识别失败：语音识别连接失败：Broken pipe")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        auto socket = startOpen();
        client->sendAudio(QByteArray(6400, 'x'), false);
        c.act(*socket);
        clock->runPending();
        // Whatever else happens, the session already has its outcome.
        socket->simulateClose(1000);
        socket->simulateBinary(emptyResponse(true));
        clock->advance(1);
        EXPECT_EQ(events, (QStringList{QStringLiteral("error:") + c.error}));
        EXPECT_TRUE(socket->closed);
        EXPECT_TRUE(log.lines().contains(c.logLine)) << log.lines().join('\n').toStdString();
    }
}

TEST_F(VolcengineASRClientTest, NothingFollowsCancel)
{
    auto socket = startOpen();
    client->sendAudio(QByteArray(6400, 'x'), false);
    client->sendAudio(QByteArray(6400, 'y'), false);
    socket->simulateBinary(partial(QStringLiteral("一半"))); // read before the cancel is
    socket->simulateBinary(partial(QStringLiteral("全部"), true));
    client->cancel();
    socket->failSends(QStringLiteral("late"));
    client->sendAudio(QByteArray(100, 'z'), true);
    clock->advance(2);
    EXPECT_TRUE(events.isEmpty()) << events.join(',').toStdString();
    EXPECT_TRUE(socket->closed);
    EXPECT_LE(audioSequence(*socket).size(), 1u); // the pacing loop stopped
}

TEST_F(VolcengineASRClientTest, NotSignedInReportsOnTheMainQueueAndOpensNothing)
{
    token = QString();
    client->start();
    EXPECT_TRUE(events.isEmpty()); // not synchronously
    clock->runPending();
    EXPECT_EQ(events, (QStringList{QStringLiteral("error:请先登录账号，再使用增强识别。")}));
    EXPECT_TRUE(sockets->sockets.empty());
}

TEST_F(VolcengineASRClientTest, EachStartIsAFreshSessionOnANewSocket)
{
    auto first = startOpen();
    first->simulateBinary(partial(QStringLiteral("旧的")));
    clock->runPending();
    auto second = startOpen();
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->closed);
    second->simulateBinary(partial(QStringLiteral("旧的"))); // new session: reported again
    second->simulateBinary(emptyResponse(true));
    client->sendAudio(QByteArray(10, 'a'), true);
    clock->advance(1);
    EXPECT_EQ(events, (QStringList{"result:旧的", "result:旧的", "finished:旧的"}));
    const auto config = ASRProtocol::parseRequest(second->binaryMessages().front()).value();
    EXPECT_EQ(config.sequence, 1);
}

} // namespace
