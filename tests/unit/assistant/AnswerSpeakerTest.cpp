#include "unit/assistant/AssistantTestRig.h"

#include "assistant/AnswerSpeaker.h"

using namespace AssistantTesting;

namespace {

// Where the cloud voice gives out during a three-sentence answer, and what
// the speaker must do about it on its own: which sentences each voice gets,
// which notice it shows, and when it is quiet.
struct FailurePoint {
    const char* name;
    // Before the question is sent (the cloud session opens with it).
    std::function<void(VoiceRig&)> beforeQuestion;
    // After the first two sentences went to a connected session and the
    // first one's audio arrived; empty: no session to fail.
    std::function<void(VoiceRig&)> midAnswer;
    QStringList cloudSentences;
    QStringList systemSentences;
    QString notice;
    // The session still ends normally and must be waited for.
    bool cloudSessionFinishes = false;
    // After the question, before the first sentence is handed over.
    std::function<void(VoiceRig&)> beforeAnswer = {};
};

void PrintTo(const FailurePoint& point, std::ostream* out)
{
    *out << point.name;
}

const QString kFirst = QStringLiteral("第一句。");
const QString kSecond = QStringLiteral("第二句。");
const QString kThird = QStringLiteral("第三句。");

class AnswerSpeakerRig : public VoiceRig {
protected:
    void SetUp() override
    {
        VoiceRig::SetUp();
        storeSession();
        holder->reload();
        answerSpeaker = AnswerSpeaker::create({clock->mainQueue(), settings, holder, synthesizer, makeVoiceClient(),
                                               std::make_shared<StreamingPCMPlayer>(outputs, clock->mainQueue(), 24000),
                                               previewPlayers, [this](AssistantVoiceStyle) { return previewURL; }});
        answerSpeaker->onNotice = [this](const QString& text) { notices.append(text); };
        answerSpeaker->onQuiet = [this] { ++quietReports; };
    }
    void TearDown() override
    {
        answerSpeaker.reset();
        VoiceRig::TearDown();
    }
    void playAllChunks()
    {
        if (!outputs.latest()) return;
        while (speaker().playNext())
            clock->runPending();
    }
    std::shared_ptr<AnswerSpeaker> answerSpeaker;
    QStringList notices;
    int quietReports = 0;
};

class AnswerSpeakerTest : public AnswerSpeakerRig, public ::testing::WithParamInterface<FailurePoint> {};

TEST_P(AnswerSpeakerTest, FailOverSpeaksEverySentenceOnceAndWaitsForTheCloudAudio)
{
    const FailurePoint& point = GetParam();
    if (point.beforeQuestion) point.beforeQuestion(*this);
    answerSpeaker->beginTurn(clock->now());
    if (point.beforeAnswer) point.beforeAnswer(*this);

    answerSpeaker->appendAnswer(kFirst + kSecond);
    if (point.midAnswer) {
        connectVoice();
        voiceSentenceStart();
        voiceAudio(1);
        point.midAnswer(*this);
        clock->runPending();
    }
    answerSpeaker->appendAnswer(kThird);
    answerSpeaker->finishAnswer();
    clock->runPending();

    // Cloud audio already received plays before the system voice takes over.
    if (point.midAnswer) {
        EXPECT_TRUE(synthesizer->spoken.empty());
    }
    playAllChunks();
    EXPECT_EQ(sockets->sockets.empty() ? QStringList() : voiceSentences(), point.cloudSentences);
    EXPECT_EQ(systemSpoken(), point.systemSentences);
    EXPECT_EQ(notices, QStringList{point.notice});

    speakAllSystem();
    if (point.cloudSessionFinishes) {
        clock->advance(VolcengineBidirectionalTTSClient::finishCheckDelaySeconds);
        EXPECT_EQ(voiceEvents().count(P::Event::finishSession), 1);
        EXPECT_FALSE(answerSpeaker->isQuiet()) << "the open session still counts";
        serveVoice(P::Event::sessionFinished);
    }
    EXPECT_TRUE(answerSpeaker->isQuiet());
    EXPECT_GT(quietReports, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, AnswerSpeakerTest,
                         ::testing::Values(FailurePoint{"NoSessionStored",
                                                        [](VoiceRig& t) { t.holder->clear(); },
                                                        {},
                                                        {},
                                                        {kFirst, kSecond, kThird},
                                                        QStringLiteral("还没有登录，增强语音不可用，已改用系统语音。")},
                                           FailurePoint{"NoVoiceEndpoint",
                                                        [](VoiceRig& t) { t.voiceEndpointAvailable = false; },
                                                        {},
                                                        {},
                                                        {kFirst, kSecond, kThird},
                                                        QStringLiteral("登录状态或后台连接不可用，已改用系统语音。")},
                                           FailurePoint{"SocketFailsWithTheSecondSentenceUnplayed",
                                                        {},
                                                        [](VoiceRig& t) {
                                                            t.voiceSocket()->simulateError(
                                                                QStringLiteral("Connection reset"));
                                                        },
                                                        {kFirst, kSecond},
                                                        {kSecond, kThird},
                                                        QStringLiteral("增强语音暂时不可用，剩余内容已改用系统语音。")},
                                           // Signed out elsewhere while the session streams: what it already
                                           // has is still heard through it, only the rest moves over.
                                           FailurePoint{"SessionEndsWhileTheCloudVoiceStreams",
                                                        {},
                                                        [](VoiceRig& t) { t.holder->clear(); },
                                                        {kFirst, kSecond},
                                                        {kThird},
                                                        QStringLiteral("还没有登录，增强语音不可用，已改用系统语音。"),
                                                        true},
                                           // The session opened with the question has heard nothing yet: it
                                           // is closed, not waited for.
                                           FailurePoint{"SignedOutBeforeTheFirstSentence",
                                                        {},
                                                        {},
                                                        {},
                                                        {kFirst, kSecond, kThird},
                                                        QStringLiteral("还没有登录，增强语音不可用，已改用系统语音。"),
                                                        false,
                                                        [](VoiceRig& t) { t.holder->clear(); }}),
                         [](const ::testing::TestParamInfo<FailurePoint>& info) {
                             return std::string(info.param.name);
                         });

// The cloud voice connects, and the sound output opens, while the answer is
// still being written; the first sentence then goes out at once.
using AnswerSpeakerSessionTest = AnswerSpeakerRig;

TEST_F(AnswerSpeakerSessionTest, TheCloudSessionOpensWithTheQuestion)
{
    answerSpeaker->beginTurn(clock->now());
    clock->runPending();
    ASSERT_TRUE(voiceSocket());
    EXPECT_TRUE(logged(QStringLiteral("开始连接双向豆包 TTS（PCM 流式）")));
    EXPECT_TRUE(speaker().isRunning()) << "the output opens ahead of the first chunk";
    EXPECT_TRUE(speaker().chunks.empty());
    connectVoice();
    EXPECT_FALSE(answerSpeaker->isQuiet()) << "the open session counts";

    answerSpeaker->appendAnswer(kFirst);
    clock->runPending();
    EXPECT_EQ(voiceSentences(), QStringList{kFirst});
    EXPECT_EQ(sockets->sockets.size(), 1u);
    voiceAudio(1);
    EXPECT_EQ(speaker().chunks.size(), 1u);
    EXPECT_EQ(outputs.outputs.size(), 1u);
}

TEST_F(AnswerSpeakerSessionTest, AnAnswerWithoutSentencesClosesTheSessionAtOnce)
{
    answerSpeaker->beginTurn(clock->now());
    connectVoice();
    answerSpeaker->finishAnswer();
    clock->runPending();
    EXPECT_TRUE(voiceSocket()->closed);
    EXPECT_TRUE(answerSpeaker->isQuiet());
    EXPECT_GT(quietReports, 0);
    EXPECT_FALSE(timingLabels().contains(QStringLiteral("通知双向豆包结束本轮")));
}

// An answer slower than the session's wait for audio: the session opened
// ahead gives out with nothing said, and the first sentence opens another
// instead of falling over to the system voice.
TEST_F(AnswerSpeakerSessionTest, ASessionThatGaveOutBeforeTheFirstSentenceIsReplaced)
{
    answerSpeaker->beginTurn(clock->now());
    connectVoice();
    clock->advance(VolcengineBidirectionalTTSClient::watchdogSeconds + 1);
    const auto first = voiceSocket();
    EXPECT_TRUE(first->closed);

    answerSpeaker->appendAnswer(kFirst);
    clock->runPending();
    ASSERT_NE(voiceSocket(), first);
    connectVoice();
    EXPECT_EQ(voiceSentences(), QStringList{kFirst});
    EXPECT_TRUE(synthesizer->spoken.empty());
    EXPECT_TRUE(notices.isEmpty());
}

} // namespace
