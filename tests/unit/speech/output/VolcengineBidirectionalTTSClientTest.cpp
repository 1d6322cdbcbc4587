#include "speech/output/VolcengineBidirectionalTTSClient.h"

#include "speech/output/CloudVoiceReplayCheck.h"

#include "core/AppLog.h"
#include "platform/testing/FakeWebSocket.h"
#include "platform/testing/VirtualClock.h"

#include "support/TestHelpers.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace P = VolcengineBidirectionalTTSProtocol;

namespace {

QString sentenceOf(const QByteArray& payload)
{
    return QJsonDocument::fromJson(payload).object()["req_params"].toObject()["text"].toString();
}

struct Outcome {
    QString kind; // "finished" or "error"
    QString error;
    QStringList unplayed;
    QUuid token;
};

class TTSClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_logPath =
            QDir::temp().filePath(QStringLiteral("tts-client-%1.log").arg(QUuid::createUuid().toString(QUuid::Id128)));
        AppLog::setLogFilePath(m_logPath);
        AppLog::setMirrorToStandardError(false);
        client = VolcengineBidirectionalTTSClient::create([this] { return endpoint; }, sockets, *clock, clock,
                                                          clock->mainQueue());
        client->onSessionReady = [this](const QUuid& t) { readyTokens.append(t); };
        client->onAudioChunk = [this](const QByteArray& pcm, const QUuid&) { audio.append(pcm); };
        client->onSentenceEnd = [this](const QString& s, const QUuid&) { sentenceEnds.append(s); };
        client->onFinished = [this](const QUuid& t) { outcomes.push_back({QStringLiteral("finished"), {}, {}, t}); };
        client->onError = [this](const VolcengineBidirectionalError& e, const QStringList& unplayed, const QUuid& t) {
            outcomes.push_back({QStringLiteral("error"), e.description(), unplayed, t});
        };
    }
    void TearDown() override
    {
        AppLog::setLogFilePath(QString());
        AppLog::setMirrorToStandardError(true);
    }

    QStringList logLines() const
    {
        QStringList lines;
        for (const QString& line : QString::fromUtf8(TestHelpers::readFile(m_logPath)).split('\n', Qt::SkipEmptyParts))
            lines.append(line.section(QLatin1Char(' '), 1)); // drop the time stamp
        return lines;
    }

    std::shared_ptr<FakeWebSocket> socket() const { return sockets->latest(); }

    // Start a session and let the service accept the connection.
    QUuid startConnected()
    {
        const auto token = client->start(QStringLiteral("voice-x"));
        EXPECT_TRUE(token);
        clock->runPending();
        socket()->simulateOpen();
        serve(P::Event::connectionStarted);
        return token.value_or(QUuid());
    }
    void serve(qint32 event, const QByteArray& payload = "{}")
    {
        const int type =
            event == P::Event::audioResponse ? P::MessageType::audioOnlyResponse : P::MessageType::fullServerResponse;
        socket()->simulateBinary(P::response(type, event, "session", payload));
        clock->runPending();
    }
    void audioChunk(const QByteArray& pcm = QByteArray(480, '\1')) { serve(P::Event::audioResponse, pcm); }
    void sentenceEnd(const QString& text)
    {
        serve(P::Event::sentenceEnd, QStringLiteral("{\"text\":\"%1\"}").arg(text).toUtf8());
    }

    // Events sent so far; sentence requests with their text ("200:你好。").
    QStringList sentEvents() const
    {
        QStringList out;
        for (const QByteArray& frame : socket()->binaryMessages()) {
            const auto request = P::parseRequest(frame);
            if (!request) {
                out.append(QStringLiteral("unreadable"));
            } else if (request->event == P::Event::taskRequest) {
                out.append(QStringLiteral("200:") + sentenceOf(request->payload));
            } else {
                out.append(QString::number(request->event));
            }
        }
        return out;
    }

    // Plays a server script: "open", "50", "150", "350", "352", "351" (no
    // text), "351:<text>", "152", "153", "close", "error", "send:<sentence>",
    // "finish".
    void play(const QStringList& steps)
    {
        for (const QString& step : steps) {
            if (step == QLatin1String("open")) {
                socket()->simulateOpen();
                clock->runPending();
            } else if (step == QLatin1String("close")) {
                socket()->simulateClose(1000);
                clock->runPending();
            } else if (step == QLatin1String("error")) {
                socket()->simulateError(QStringLiteral("Connection reset"));
                clock->runPending();
            } else if (step.startsWith(QLatin1String("send:"))) {
                client->sendText(step.mid(5));
                clock->runPending();
            } else if (step == QLatin1String("finish")) {
                client->finish();
                clock->runPending();
            } else if (step.startsWith(QLatin1String("351:"))) {
                sentenceEnd(step.mid(4));
            } else if (step == QLatin1String("352")) {
                audioChunk();
            } else {
                serve(step.toInt(),
                      step == QLatin1String("153") ? QByteArray("{\"error\":\"busy\"}") : QByteArray("{}"));
            }
        }
    }

    std::shared_ptr<VirtualClock> clock = VirtualClock::create();
    std::shared_ptr<FakeWebSocketFactory> sockets = std::make_shared<FakeWebSocketFactory>();
    std::optional<TTSEndpoint> endpoint =
        TTSEndpoint{QUrl(QStringLiteral("wss://voice.example/v1/voice/tts")), {{"Authorization", "Bearer t"}}};
    std::shared_ptr<VolcengineBidirectionalTTSClient> client;
    QList<QUuid> readyTokens;
    QByteArray audio;
    QStringList sentenceEnds;
    std::vector<Outcome> outcomes;

private:
    QString m_logPath;
};

TEST_F(TTSClientTest, StartWithoutEndpointOpensNothing)
{
    endpoint.reset();
    EXPECT_EQ(client->start(), std::nullopt);
    client->sendText(QStringLiteral("你好。"));
    client->finish();
    clock->advance(30);
    EXPECT_TRUE(sockets->sockets.empty());
    EXPECT_TRUE(outcomes.empty());
}

TEST_F(TTSClientTest, HandshakeCarriesEndpointSpeakerAndOneSessionID)
{
    const auto token = client->start(QStringLiteral("voice-x"));
    ASSERT_TRUE(token);
    clock->runPending();
    ASSERT_TRUE(socket());
    EXPECT_EQ(socket()->openedUrl, endpoint->url);
    EXPECT_EQ(socket()->openedHeaders, endpoint->headers);
    EXPECT_EQ(socket()->openTimeout, 60);
    EXPECT_TRUE(sentEvents().isEmpty()) << "nothing is sent before the socket opens";

    play({QStringLiteral("open"), QStringLiteral("50"), QStringLiteral("150"), QStringLiteral("send:第一句。")});
    EXPECT_EQ(sentEvents(), (QStringList{"1", "100", "200:第一句。"}));
    const auto frames = socket()->binaryMessages();
    const auto start = P::parseRequest(frames[1]);
    const auto sentence = P::parseRequest(frames[2]);
    ASSERT_TRUE(start && sentence);
    EXPECT_FALSE(QUuid::fromString(start->sessionID).isNull());
    EXPECT_EQ(start->sessionID, sentence->sessionID);
    EXPECT_EQ(start->payload, P::sessionParameters(QStringLiteral("voice-x")));
    EXPECT_EQ(readyTokens, QList<QUuid>{*token});
}

TEST_F(TTSClientTest, SentencesBeforeSessionStartGoOutInOrderRightAfterIt)
{
    startConnected();
    client->sendText(QStringLiteral("  第一句。\n"));
    client->sendText(QStringLiteral(" \n\t ")); // blank: never sent
    client->sendText(QStringLiteral("第二句。"));
    clock->runPending();
    EXPECT_EQ(sentEvents(), (QStringList{"1", "100"}));

    serve(P::Event::sessionStarted);
    EXPECT_EQ(sentEvents(), (QStringList{"1", "100", "200:第一句。", "200:第二句。"}));
    play({QStringLiteral("send:第三句。")});
    EXPECT_EQ(sentEvents().last(), QStringLiteral("200:第三句。"));
    const QStringList flushed = logLines().filter(QStringLiteral("已发送句子请求"));
    EXPECT_EQ(flushed, (QStringList{QStringLiteral("双向豆包已发送句子请求（第 1 句）"),
                                    QStringLiteral("双向豆包已发送句子请求（第 2 句）")}))
        << "only sentences that waited for the session are logged";
}

TEST_F(TTSClientTest, FinishBeforeSessionStartSendsFinishSessionOneAndAHalfSecondsAfterIt)
{
    startConnected();
    client->sendText(QStringLiteral("唯一一句。"));
    client->finish();
    clock->advance(5);
    EXPECT_FALSE(sentEvents().contains(QStringLiteral("102"))) << "the session has not started";

    serve(P::Event::sessionStarted);
    clock->advance(1.49);
    EXPECT_FALSE(sentEvents().contains(QStringLiteral("102")));
    clock->advance(0.01);
    EXPECT_EQ(sentEvents(), (QStringList{"1", "100", "200:唯一一句。", "102"}));
    EXPECT_TRUE(logLines().contains(QStringLiteral("双向豆包发送 FinishSession")));

    audioChunk();
    serve(P::Event::sessionFinished);
    EXPECT_EQ(sentEvents().last(), QStringLiteral("2"));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, QStringLiteral("finished"));
    EXPECT_TRUE(socket()->closed);
    EXPECT_EQ(socket()->closeCode, 1001);
    clock->advance(60);
    EXPECT_EQ(outcomes.size(), 1u) << "no time-out after a finished session";
}

TEST_F(TTSClientTest, FinishWhileReadyWaitsForTheCheck)
{
    startConnected();
    play({QStringLiteral("150"), QStringLiteral("send:一。"), QStringLiteral("finish")});
    clock->advance(1.4);
    EXPECT_FALSE(sentEvents().contains(QStringLiteral("102")));
    clock->advance(0.1);
    EXPECT_EQ(sentEvents().count(QStringLiteral("102")), 1);
}

struct FailureCase {
    const char* name;
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
    QStringList steps; // after three sentences were handed over
    QString error;
    QStringList unplayed;
};

class TTSClientFailure : public TTSClientTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(TTSClientFailure, HandsBackOnlyTheSentencesNotYetHeard)
{
    const FailureCase& c = GetParam();
    const QUuid token = startConnected();
    play({QStringLiteral("send:甲。"), QStringLiteral("send:乙。"), QStringLiteral("send:丙。")});
    play(c.steps);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, QStringLiteral("error"));
    EXPECT_EQ(outcomes[0].error, c.error);
    EXPECT_EQ(outcomes[0].unplayed, c.unplayed);
    EXPECT_EQ(outcomes[0].token, token);
    EXPECT_TRUE(socket()->closed);

    // The session is over: nothing more is reported or sent.
    const QStringList sentBefore = sentEvents();
    play({QStringLiteral("send:丁。"), QStringLiteral("finish")});
    clock->advance(30);
    EXPECT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(sentEvents(), sentBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TTSClientFailure,
    ::testing::Values(
        FailureCase{"BeforeSessionStart", {"153"}, "增强语音会话失败：busy", {"甲。", "乙。", "丙。"}},
        FailureCase{"ConnectionFailed", {"51"}, "增强语音连接失败：{}", {"甲。", "乙。", "丙。"}},
        FailureCase{
            "AfterFirstSentencesAudio", {"150", "350", "352", "close"}, "增强语音连接已关闭。", {"乙。", "丙。"}},
        FailureCase{"SecondChunkOfTheSameSentence",
                    {"150", "350", "352", "352", "352", "error"},
                    "Connection reset",
                    {"乙。", "丙。"}},
        FailureCase{
            "SentenceEndWithoutTextCounts", {"150", "350", "351", "153"}, "增强语音会话失败：busy", {"乙。", "丙。"}},
        FailureCase{"SynthesizedAheadOfAudio",
                    {"150", "350", "352", "351:甲。", "350", "351:乙。", "153"},
                    "增强语音会话失败：busy",
                    {"丙。"}},
        FailureCase{"SecondSentenceAudioStarted",
                    {"150", "350", "352", "351:甲。", "350", "352", "close"},
                    "增强语音连接已关闭。",
                    {"丙。"}},
        FailureCase{"EverythingHeard",
                    {"150", "350", "352", "350", "352", "350", "352", "350", "352", "close"},
                    "增强语音连接已关闭。",
                    {}},
        FailureCase{"ClosedAfterOpenBeforeAnyEvent", {"close"}, "增强语音连接已关闭。", {"甲。", "乙。", "丙。"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TTSClientTest, WatchdogFailsTenSecondsAfterTheLastAudio)
{
    startConnected();
    play({QStringLiteral("150"), QStringLiteral("send:甲。"), QStringLiteral("send:乙。")});
    clock->advance(8);
    audioChunk(); // re-arms: 10 s from here
    clock->advance(9.9);
    EXPECT_TRUE(outcomes.empty());
    audioChunk();
    clock->advance(9.99);
    EXPECT_TRUE(outcomes.empty());
    clock->advance(0.01);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].error, QStringLiteral("增强语音等待音频超时。"));
    EXPECT_EQ(outcomes[0].unplayed, QStringList{QStringLiteral("乙。")});
}

TEST_F(TTSClientTest, WatchdogRunsFromTheStartEvenWithoutAnyReply)
{
    ASSERT_TRUE(client->start());
    clock->advance(9.99);
    EXPECT_TRUE(outcomes.empty());
    clock->advance(0.01);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].error, QStringLiteral("增强语音等待音频超时。"));
}

TEST_F(TTSClientTest, AudioAndSentenceEndsReachTheCallerInOrder)
{
    startConnected();
    play({QStringLiteral("150"), QStringLiteral("send:甲。")});
    audioChunk("ab");
    audioChunk("cd");
    sentenceEnd(QStringLiteral("甲。"));
    EXPECT_EQ(audio, QByteArray("abcd"));
    EXPECT_EQ(sentenceEnds, QStringList{QStringLiteral("甲。")});
    EXPECT_TRUE(logLines().contains(QStringLiteral("双向豆包句子合成完成")));
}

TEST_F(TTSClientTest, CancelBeforeReadySendsNothingAndReportsNothing)
{
    startConnected();
    client->sendText(QStringLiteral("甲。"));
    client->cancel();
    clock->advance(30);
    EXPECT_EQ(sentEvents(), (QStringList{"1", "100"}));
    EXPECT_TRUE(socket()->closed);
    EXPECT_TRUE(outcomes.empty());
}

TEST_F(TTSClientTest, CancelWhenReadySendsCancelSessionAndDropsCallbacksInFlight)
{
    startConnected();
    play({QStringLiteral("150"), QStringLiteral("send:甲。")});
    // Audio already arrived on the socket, but the caller cancels before it
    // is handed over.
    socket()->simulateBinary(P::response(11, P::Event::audioResponse, "s", "xx"));
    clock->mainQueue()->post([this] { client->cancel(); });
    clock->advance(0); // audio handled on the queue, its delivery now waits behind the cancel
    socket()->simulateError(QStringLiteral("late"));
    clock->advance(30);
    EXPECT_EQ(sentEvents(), (QStringList{"1", "100", "200:甲。", "101"}));
    EXPECT_TRUE(socket()->closed);
    EXPECT_TRUE(audio.isEmpty());
    EXPECT_TRUE(outcomes.empty());
}

TEST_F(TTSClientTest, SendErrorFailsTheSession)
{
    ASSERT_TRUE(client->start());
    clock->runPending();
    socket()->failSends(QStringLiteral("Broken pipe"));
    play({QStringLiteral("open")});
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].error, QStringLiteral("Broken pipe"));
}

TEST_F(TTSClientTest, RestartLeavesNothingOfTheOldSession)
{
    const QUuid first = startConnected();
    play({QStringLiteral("150"), QStringLiteral("send:旧。"), QStringLiteral("finish")});
    auto oldSocket = socket();

    const auto second = client->start(QStringLiteral("voice-y"));
    ASSERT_TRUE(second);
    clock->runPending();
    EXPECT_TRUE(oldSocket->closed);
    ASSERT_NE(socket(), oldSocket);
    EXPECT_NE(*second, first);

    play({QStringLiteral("open"), QStringLiteral("50"), QStringLiteral("send:新。")});
    clock->advance(5); // the old session's finish check must not finish this one
    EXPECT_EQ(sentEvents(), (QStringList{"1", "100"}));
    play({QStringLiteral("153")});
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].token, *second);
    EXPECT_EQ(outcomes[0].unplayed, QStringList{QStringLiteral("新。")});
}

TEST_F(TTSClientTest, OddMessagesAreLoggedOrDropped)
{
    startConnected();
    socket()->simulateText(QStringLiteral("hello"));
    socket()->simulateBinary(QByteArray::fromHex("1194")); // unreadable: dropped silently
    serve(999);
    clock->runPending();
    const QStringList lines = logLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("双向 TTS 收到非二进制消息：hello")));
    EXPECT_TRUE(lines.contains(QStringLiteral("双向豆包收到未处理事件：999")));
    EXPECT_TRUE(outcomes.empty());
}

TEST(VolcengineBidirectionalTTSClientRule, UnplayedSentences)
{
    const QStringList sent{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    using C = VolcengineBidirectionalTTSClient;
    EXPECT_EQ(C::unplayedSentences(sent, 0, 0), sent);
    EXPECT_EQ(C::unplayedSentences(sent, 1, 0), (QStringList{"b", "c"}));
    EXPECT_EQ(C::unplayedSentences(sent, 1, 2), (QStringList{"c"}));
    EXPECT_EQ(C::unplayedSentences(sent, 7, 0), QStringList{});
    EXPECT_EQ(C::unplayedSentences({}, 3, 3), QStringList{});
}

} // namespace

TEST(CloudVoiceReplayCheck, PassesWithTheRealClient)
{
    EXPECT_EQ(CloudVoiceReplayCheck::run(), std::nullopt);
}
