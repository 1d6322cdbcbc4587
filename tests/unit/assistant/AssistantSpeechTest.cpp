#include "unit/assistant/AssistantTestRig.h"

#include <QTemporaryDir>

using namespace AssistantTesting;

namespace {

class AssistantSpeechTest : public AssistantTest {
protected:
    void SetUp() override
    {
        AssistantTest::SetUp();
        signIn();
    }
    // A question whose answer starts streaming with `firstDelta`.
    void startAnswer(const QString& firstDelta)
    {
        ask(QStringLiteral("怎么复制"));
        openChat();
        sendDelta(firstDelta);
    }
};

TEST_F(AssistantSpeechTest, ASpokenAnswerNeverWaitsForTheSecretStore)
{
    // The store may block for many seconds: from sign-in to the last sound of
    // an answer nothing may ask it again.
    const int readsAtSignIn = secrets->reads;
    startAnswer(QStringLiteral("选中文字后按 **⌘C**。"));
    connectVoice();
    voiceSentenceStart();
    voiceAudio(1);
    for (const QString& delta :
         {QStringLiteral("然后粘贴。"), QStringLiteral("再检查一遍。"), QStringLiteral("好了。")})
        sendDelta(delta);
    sendDone();
    clock->advance(VolcengineBidirectionalTTSClient::finishCheckDelaySeconds);
    serveVoice(P::Event::sessionFinished);
    playChunks(1);

    EXPECT_EQ(states.last(), QStringLiteral("idle"));
    EXPECT_EQ(voiceSentences().size(), 4);
    EXPECT_EQ(secrets->reads, readsAtSignIn);
}

TEST_F(AssistantSpeechTest, CloudVoiceSpeaksTheWholeTurnInOneSession)
{
    settings->setInteger(QStringLiteral("assistantVoiceStyle"), 1);
    startAnswer(QStringLiteral("选中文字后按 **⌘C**。"));
    ASSERT_TRUE(voiceSocket());
    EXPECT_EQ(voiceSocket()->openedUrl, QUrl(QStringLiteral("ws://backend.test/v1/voice/tts")));
    connectVoice();
    EXPECT_EQ(voiceSentences(), QStringList{QStringLiteral("选中文字后按  Command C。")});

    voiceSentenceStart();
    voiceAudio(2);
    EXPECT_EQ(states.last(), QStringLiteral("speaking"));

    sendDelta(QStringLiteral("然后粘贴。"));
    sendDone();
    EXPECT_EQ(voiceSentences(),
              (QStringList{QStringLiteral("选中文字后按  Command C。"), QStringLiteral("然后粘贴。")}));
    clock->advance(VolcengineBidirectionalTTSClient::finishCheckDelaySeconds);
    EXPECT_EQ(voiceEvents().last(), P::Event::finishSession);
    voiceAudio(1);
    serveVoice(P::Event::sessionFinished);
    EXPECT_EQ(states.last(), QStringLiteral("speaking")); // three chunks still to play

    playChunks(3);

    EXPECT_EQ(states, (QStringList{QStringLiteral("listening"), QStringLiteral("generating"),
                                   QStringLiteral("speaking"), QStringLiteral("idle")}));
    EXPECT_EQ(timingLabels(),
              (QStringList{QStringLiteral("识别完成"), QStringLiteral("后台返回第一个字"),
                           QStringLiteral("双向豆包连接成功（SessionStarted）"),
                           QStringLiteral("双向豆包第一个音频小块"), QStringLiteral("第一句语音开始"),
                           QStringLiteral("后台回答完成"), QStringLiteral("通知双向豆包结束本轮"),
                           QStringLiteral("双向豆包会话结束（SessionFinished）"), QStringLiteral("全部播完")}));
    EXPECT_TRUE(logged(QStringLiteral("开始连接双向豆包 TTS（PCM 流式）")));
    // The chosen style is the session's speaker.
    bool speakerSent = false;
    for (const QByteArray& frame : voiceSocket()->binaryMessages()) {
        const auto request = P::parseRequest(frame);
        if (request && request->event == P::Event::startSession)
            speakerSent = request->payload.contains("zh_female_yingyujiaoxue_uranus_bigtts");
    }
    EXPECT_TRUE(speakerSent);
    EXPECT_TRUE(synthesizer->spoken.empty());
}

TEST_F(AssistantSpeechTest, InterruptingWhileSpeakingSilencesEverythingAndDropsLateAudio)
{
    QUuid sessionToken;
    const auto deliverChunk = tts->onAudioChunk;
    tts->onAudioChunk = [&](const QByteArray& pcm, const QUuid& token) {
        sessionToken = token;
        deliverChunk(pcm, token);
    };
    startAnswer(QStringLiteral("第一句。"));
    connectVoice();
    voiceAudio(2);
    ASSERT_EQ(states.last(), QStringLiteral("speaking"));
    const auto socket = voiceSocket();
    const int synthesizerStops = synthesizer->stopCount;
    const std::size_t timingLines = timingLabels().size();

    controller->toggle();

    EXPECT_EQ(states.last(), QStringLiteral("idle"));
    EXPECT_FALSE(speaker().isRunning());
    EXPECT_EQ(speaker().waitingCount(), 0u);
    EXPECT_EQ(synthesizer->stopCount, synthesizerStops + 1);
    clock->runPending();
    EXPECT_TRUE(socket->closed);

    // A chunk of the old session that was already on its way.
    deliverChunk(QByteArray(480, '\7'), sessionToken);
    clock->runPending();
    EXPECT_EQ(speaker().chunks.size(), 2u);
    EXPECT_EQ(states.last(), QStringLiteral("idle"));
    EXPECT_EQ(std::size_t(timingLabels().size()), timingLines);
}

TEST_F(AssistantSpeechTest, CloudVoiceFailureHandsTheUnplayedSentencesToTheSystemVoiceAfterQueuedAudio)
{
    startAnswer(QStringLiteral("第一句话。第二句话。第三句话。"));
    connectVoice();
    voiceSentenceStart();
    voiceAudio(3);

    voiceSocket()->simulateError(QStringLiteral("Connection reset"));
    clock->runPending();

    EXPECT_EQ(panel->notice, QStringLiteral("增强语音暂时不可用，剩余内容已改用系统语音。"));
    EXPECT_TRUE(logged(QStringLiteral("豆包语音失败，剩余 2 句改由系统语音接读")));
    EXPECT_TRUE(synthesizer->spoken.empty()); // the three chunks play first
    playChunks(2);
    EXPECT_TRUE(synthesizer->spoken.empty());
    playChunks(1);
    EXPECT_EQ(systemSpoken(), (QStringList{QStringLiteral("第二句话。"), QStringLiteral("第三句话。")}));

    sendDelta(QStringLiteral("第四句话。"));
    sendDone();
    EXPECT_EQ(systemSpoken(),
              (QStringList{QStringLiteral("第二句话。"), QStringLiteral("第三句话。"), QStringLiteral("第四句话。")}));
    EXPECT_EQ(voiceSentences().size(), 3); // nothing more went to the failed session
    EXPECT_EQ(states.last(), QStringLiteral("speaking"));

    speakAllSystem();
    EXPECT_EQ(states.last(), QStringLiteral("idle"));
    EXPECT_EQ(timingLabels().filter(QStringLiteral("切换到系统语音")).size(), 1);
    EXPECT_FALSE(timingLabels().contains(QStringLiteral("通知双向豆包结束本轮")));
}

TEST_F(AssistantSpeechTest, CloudVoiceFailureWithNothingUnplayedRepeatsNothing)
{
    startAnswer(QStringLiteral("只有一句。"));
    connectVoice();
    voiceSentenceStart();
    voiceAudio(2);
    serveVoice(P::Event::sentenceEnd, QStringLiteral("{\"text\":\"只有一句。\"}").toUtf8());

    voiceSocket()->simulateClose(1006);
    clock->runPending();
    sendDone();

    EXPECT_TRUE(logged(QStringLiteral("豆包语音失败，但没有未播放内容，不重复回放")));
    EXPECT_TRUE(logged(QStringLiteral("双向豆包 TTS 失败：") + VolcengineBidirectionalError::closed().description()));
    EXPECT_EQ(states.last(), QStringLiteral("speaking"));
    playChunks(2);
    EXPECT_EQ(states.last(), QStringLiteral("idle"));
    EXPECT_TRUE(synthesizer->spoken.empty());
}

TEST_F(AssistantSpeechTest, SentencesArrivingAfterTheCloudVoiceFailedAreReadByTheSystemVoice)
{
    // The cloud voice fails between two sentences of a slow answer: nothing
    // was left unplayed then, but what comes later must still be heard.
    startAnswer(QStringLiteral("第一句。"));
    connectVoice();
    voiceSentenceStart();
    voiceAudio(2);
    serveVoice(P::Event::sentenceEnd, QStringLiteral("{\"text\":\"第一句。\"}").toUtf8());
    voiceSocket()->simulateClose(1011);
    clock->runPending();
    EXPECT_TRUE(logged(QStringLiteral("豆包语音失败，但没有未播放内容，不重复回放")));

    sendDelta(QStringLiteral("第二句。"));
    sendDone();
    EXPECT_TRUE(synthesizer->spoken.empty()); // the cloud audio plays to its end first
    playChunks(2);
    EXPECT_EQ(systemSpoken(), QStringList{QStringLiteral("第二句。")});
    EXPECT_EQ(voiceSentences(), QStringList{QStringLiteral("第一句。")});
    EXPECT_EQ(states.last(), QStringLiteral("speaking"));
    speakAllSystem();
    EXPECT_EQ(states.last(), QStringLiteral("idle"));
}

TEST_F(AssistantSpeechTest, WithoutAVoiceEndpointTheSystemVoiceSpeaksEverything)
{
    struct Case {
        const char* name;
        std::function<void(AssistantSpeechTest&)> breakVoice;
        QString notice;
        // Broken before the question is sent; otherwise while the answer is
        // written, when the cloud session opened with the question already runs.
        bool beforeQuestion;
    };
    const std::vector<Case> cases{
        {"NoEndpoint", [](AssistantSpeechTest& t) { t.voiceEndpointAvailable = false; },
         QStringLiteral("登录状态或后台连接不可用，已改用系统语音。"), true},
        {"SessionEndedDuringTheTurn", [](AssistantSpeechTest& t) { t.holder->clear(); },
         QStringLiteral("还没有登录，增强语音不可用，已改用系统语音。"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        signIn();
        if (c.beforeQuestion) c.breakVoice(*this);
        ask(QStringLiteral("怎么复制"));
        if (!c.beforeQuestion) c.breakVoice(*this);
        synthesizer->spoken.clear();
        openChat();
        sendDelta(QStringLiteral("第一句。第二句。"));
        sendDelta(QStringLiteral("第三句。"));
        sendDone();

        EXPECT_EQ(panel->notice, c.notice);
        EXPECT_EQ(systemSpoken(),
                  (QStringList{QStringLiteral("第一句。"), QStringLiteral("第二句。"), QStringLiteral("第三句。")}));
        if (c.beforeQuestion) {
            EXPECT_TRUE(sockets->sockets.empty());
        } else {
            // The session opened ahead got no sentence and is closed.
            ASSERT_EQ(sockets->sockets.size(), 1u);
            EXPECT_TRUE(voiceSocket()->closed);
            EXPECT_TRUE(voiceSentences().isEmpty());
        }
        speakAllSystem();
        EXPECT_EQ(controller->state(), AssistantState::idle());
        voiceEndpointAvailable = true;
    }
}

TEST_F(AssistantSpeechTest, SystemVoiceTurnEndsWhenBothTheStreamAndTheLastUtteranceAreDone)
{
    synthesizer->installedVoices = {
        {QStringLiteral("a"), QStringLiteral("Chinese"), QStringLiteral("zh-CN"), SpeechVoice::Quality::standard},
        {QStringLiteral("b"), QStringLiteral("Tingting"), QStringLiteral("zh-CN"), SpeechVoice::Quality::enhanced},
        {QStringLiteral("c"), QStringLiteral("Lili"), QStringLiteral("zh-CN"), SpeechVoice::Quality::enhanced},
    };
    settings->setInteger(QStringLiteral("voiceProvider"), 1);
    for (const bool streamEndsFirst : {true, false}) {
        SCOPED_TRACE(streamEndsFirst ? "stream ends first" : "speech ends first");
        synthesizer->spoken.clear();
        startAnswer(QStringLiteral("一。二。"));
        ASSERT_EQ(systemSpoken(), (QStringList{QStringLiteral("一。"), QStringLiteral("二。")}));
        for (const auto& spoken : synthesizer->spoken) {
            EXPECT_DOUBLE_EQ(spoken.utterance.rate, 0.48);
            EXPECT_DOUBLE_EQ(spoken.utterance.pitchMultiplier, 1.0);
            EXPECT_DOUBLE_EQ(spoken.utterance.volume, 1.0);
            EXPECT_EQ(spoken.utterance.voice->identifier, QStringLiteral("b"));
        }

        if (streamEndsFirst) {
            sendDone();
            EXPECT_EQ(states.last(), QStringLiteral("generating"));
            speakAllSystem();
        } else {
            speakAllSystem();
            EXPECT_EQ(states.last(), QStringLiteral("speaking"));
            sendDone();
        }
        EXPECT_EQ(states.last(), QStringLiteral("idle"));
        EXPECT_TRUE(sockets->sockets.empty());
    }
}

TEST_F(AssistantSpeechTest, VoiceChangeMidAnswerAppliesToLaterSentencesOnly)
{
    startAnswer(QStringLiteral("第一句。"));
    connectVoice();
    settings->setInteger(QStringLiteral("voiceProvider"), 1);
    sendDelta(QStringLiteral("第二句。"));

    EXPECT_EQ(voiceSentences(), QStringList{QStringLiteral("第一句。")});
    EXPECT_EQ(systemSpoken(), QStringList{QStringLiteral("第二句。")});

    // After a fail-over the rest stays with the system voice, whatever the setting.
    voiceSocket()->simulateError(QStringLiteral("Connection reset"));
    clock->runPending();
    settings->setInteger(QStringLiteral("voiceProvider"), 0);
    sendDelta(QStringLiteral("第三句。"));
    EXPECT_EQ(systemSpoken(),
              (QStringList{QStringLiteral("第二句。"), QStringLiteral("第一句。"), QStringLiteral("第三句。")}));
    EXPECT_EQ(sockets->sockets.size(), 1u);
}

TEST_F(AssistantSpeechTest, PreviewPlaysTheSampleOfTheCloudVoiceOnly)
{
    QTemporaryDir dir;
    const QString sample = dir.filePath(QStringLiteral("natural_female.mp3"));
    TestHelpers::writeFile(sample, QByteArray("ID3"));

    // The system voice has no preview.
    settings->setInteger(QStringLiteral("voiceProvider"), 1);
    previewURL = QUrl::fromLocalFile(sample);
    controller->previewSelectedVoice();
    EXPECT_EQ(previewPlayers->latest, nullptr);
    settings->setInteger(QStringLiteral("voiceProvider"), 0);

    // No sample.
    previewURL.reset();
    controller->previewSelectedVoice();
    EXPECT_EQ(panel->notice, QStringLiteral("当前声音的试听暂时不可用。"));

    // During an answer the preview silences it.
    previewURL = QUrl::fromLocalFile(sample);
    startAnswer(QStringLiteral("第一句。"));
    connectVoice();
    voiceAudio(1);
    const auto socket = voiceSocket();
    controller->previewSelectedVoice();
    ASSERT_NE(previewPlayers->latest, nullptr);
    EXPECT_EQ(previewPlayers->latest->openedPath, sample);
    EXPECT_TRUE(previewPlayers->latest->playing);
    EXPECT_FALSE(speaker().isRunning());
    clock->runPending();
    EXPECT_TRUE(socket->closed);
    previewPlayers->latest->finishPlaying();
    clock->runPending();

    // A sample that cannot be decoded.
    previewURL = QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.mp3")));
    panel->notice.clear();
    controller->previewSelectedVoice();
    EXPECT_EQ(panel->notice, QStringLiteral("当前声音的试听暂时不可用。"));
    EXPECT_TRUE(logged(QStringLiteral("声音试听失败：找不到音频文件：") + dir.filePath(QStringLiteral("missing.mp3"))));
}

} // namespace
