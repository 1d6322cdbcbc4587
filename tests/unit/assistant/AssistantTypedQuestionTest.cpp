#include "unit/assistant/AssistantTestRig.h"

using namespace AssistantTesting;

namespace {

const QString kNoRecognizer = QStringLiteral("这台电脑上暂时没有可用的中文语音识别，请直接输入问题。");
// The backend's refusal is named before the offer.
const QString kRefusedThenNone = QStringLiteral("增强识别没有成功：后台没有配置语音识别\n") + kNoRecognizer;

class AssistantTypedQuestionTest : public AssistantTest {
protected:
    void SetUp() override
    {
        AssistantTest::SetUp();
        // The system voice keeps the cloud voice out of these tests.
        settings->setInteger(QStringLiteral("voiceProvider"), 1);
    }
    void type(const QString& text)
    {
        ASSERT_TRUE(panel->onAsk);
        panel->onAsk(text);
        clock->runPending();
    }
    QString lastUserPrompt() const
    {
        const QJsonArray messages = chatMessages(chat());
        return messages.last().toObject()["content"].toString();
    }
};

TEST_F(AssistantTypedQuestionTest, TypedQuestionTakesTheSameTurnAsASpokenOne)
{
    signIn();
    ask(QStringLiteral("怎么截图"));
    ASSERT_TRUE(chat());
    const QByteArray spokenRequest = chat()->request.body.value_or(QByteArray());

    // A fresh conversation, so that both requests start from the same history.
    build();
    signIn();
    clock->runPending(); // the machine information has arrived, as it had for the spoken one
    states.clear();
    type(QStringLiteral("  怎么截图 "));

    ASSERT_TRUE(chat());
    EXPECT_EQ(chat()->request.body.value_or(QByteArray()), spokenRequest);
    EXPECT_EQ(states, QStringList{QStringLiteral("generating")});
    EXPECT_EQ(panel->last().transcript, QStringLiteral("怎么截图"));
    EXPECT_EQ(system->permissionRequests, 1); // only the spoken turn asked for the microphone
    EXPECT_TRUE(logged(QStringLiteral("输入的问题：怎么截图")));
    EXPECT_TRUE(logged(QStringLiteral("快捷键资料库命中：截图整个屏幕、截图后编辑")));

    answer({QStringLiteral("按 Command + Shift + 3。")});
    speakAllSystem();
    EXPECT_EQ(systemSpoken(), QStringList{QStringLiteral("按 Command + Shift + 3。")});
    EXPECT_EQ(controller->history().size(), 2);
    EXPECT_EQ(states.last(), QStringLiteral("idle"));
    // Counted from the moment the question went out.
    const QStringList labels = timingLabels();
    EXPECT_EQ(
        labels.mid(labels.indexOf(QStringLiteral("问题已发送")), 3),
        (QStringList{QStringLiteral("问题已发送"), QStringLiteral("后台返回第一个字"), QStringLiteral("后台回答完成")}))
        << labels.join(' ').toStdString();
}

TEST_F(AssistantTypedQuestionTest, TypingWhileListeningCancelsTheRecording)
{
    signIn();
    startListening(*system);
    system->transcript(QStringLiteral("怎么"));

    type(QStringLiteral("怎么复制"));

    EXPECT_EQ(system->cancelCount, 1);
    ASSERT_TRUE(chat());
    EXPECT_TRUE(lastUserPrompt().contains(QStringLiteral("用户问题：\n怎么复制\n")));
    // What the recording would have said comes too late.
    system->final(QStringLiteral("怎么粘贴"));
    clock->runPending();
    EXPECT_EQ(http->exchanges.size(), 1u);
    EXPECT_EQ(panel->last().transcript, QStringLiteral("怎么复制"));
}

TEST_F(AssistantTypedQuestionTest, TypingWhileAnsweringInterruptsThatTurnFirst)
{
    signIn();
    ask(QStringLiteral("怎么截图"));
    openChat();
    sendDelta(QStringLiteral("按 Command + Shift + 3。"));
    const auto first = chat();
    ASSERT_TRUE(synthesizer->startNext()); // the first sentence is being spoken
    clock->runPending();

    type(QStringLiteral("怎么复制"));

    EXPECT_TRUE(first->cancelled);
    EXPECT_TRUE(synthesizer->stopCount > 0);
    EXPECT_TRUE(logged(QStringLiteral("用户打断：停止当前轮")));
    ASSERT_NE(chat(), first);
    first->sendBody(dataLine({{QStringLiteral("delta"), QStringLiteral("迟到的")}}));
    clock->runPending();
    openChat();
    sendDelta(QStringLiteral("按 Command + C。"));
    EXPECT_EQ(panel->last().answer, QStringLiteral("按 Command + C。"));
    EXPECT_EQ(states.last(), QStringLiteral("generating"));
}

TEST_F(AssistantTypedQuestionTest, TypingWithoutSessionShowsTheLoginWindow)
{
    type(QStringLiteral("怎么复制"));

    EXPECT_FALSE(chat());
    EXPECT_TRUE(login->visible);
    EXPECT_EQ(states.last(), QStringLiteral("failed(还没有登录账号)"));
    EXPECT_EQ(panel->last().answer, QStringLiteral("登录后才能用语音问答，登录窗口已经打开。"));
}

TEST_F(AssistantTypedQuestionTest, BlankTextDoesNothing)
{
    signIn();
    type(QStringLiteral(" \n\t "));

    EXPECT_FALSE(chat());
    EXPECT_TRUE(states.isEmpty());
    EXPECT_FALSE(login->visible);
}

struct NoRecognizerCase {
    const char* name;
    int preferred; // stored "recognizerProvider"
    bool network;
    bool cloudRefuses; // the backend turns the cloud recogniser away
    bool offersField;
    QString notice;
};

class NoRecognizerTest : public AssistantTypedQuestionTest, public ::testing::WithParamInterface<NoRecognizerCase> {};

TEST_P(NoRecognizerTest, HotKeyOffersTheQuestionFieldOnlyWhenNothingCanRecognise)
{
    const NoRecognizerCase& c = GetParam();
    system->recognizes = false;
    settings->setInteger(QStringLiteral("recognizerProvider"), c.preferred);
    pathMonitor->simulate(c.network);
    clock->runPending();
    signIn();

    controller->toggle();
    clock->runPending();
    if (cloud->grant()) clock->runPending();
    if (c.cloudRefuses) {
        cloud->fail(QStringLiteral("后台没有配置语音识别"));
        clock->runPending();
    }

    EXPECT_EQ(system->startCount, 0); // never started without an engine
    EXPECT_EQ(panel->questionFieldFocusCount, c.offersField ? 1 : 0);
    EXPECT_EQ(panel->notice, c.notice);
    if (c.offersField) {
        EXPECT_EQ(controller->state(), AssistantState::idle());
        EXPECT_FALSE(states.join(' ').contains(QStringLiteral("failed")));
        EXPECT_FALSE(controller->activeRecognizer());
    } else {
        EXPECT_EQ(controller->activeRecognizer(), std::static_pointer_cast<SpeechRecognizing>(cloud));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NoRecognizerTest,
    ::testing::Values(NoRecognizerCase{"SystemChosenOffline", 0, false, false, true, kNoRecognizer},
                      NoRecognizerCase{"SystemChosenOnlineUsesTheBackend", 0, true, false, false,
                                       QStringLiteral("这台电脑没有系统语音识别，已改用增强识别。")},
                      NoRecognizerCase{"SystemChosenBackendRefuses", 0, true, true, true, kRefusedThenNone},
                      NoRecognizerCase{"CloudChosenBackendRefuses", 1, true, true, true, kRefusedThenNone},
                      NoRecognizerCase{"CloudChosenOffline", 1, false, false, true, kNoRecognizer}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AssistantTypedQuestionTest, AfterTheOfferATypedQuestionIsAnswered)
{
    system->recognizes = false;
    pathMonitor->simulate(false);
    clock->runPending();
    signIn();
    controller->toggle();
    clock->runPending();
    ASSERT_EQ(panel->notice, kNoRecognizer);

    type(QStringLiteral("怎么复制"));

    ASSERT_TRUE(chat());
    EXPECT_EQ(panel->notice, QString()); // the offer has been taken up
    EXPECT_EQ(states.last(), QStringLiteral("generating"));
}

} // namespace

namespace {

TEST_F(AssistantTypedQuestionTest, SilenceHeardByTheBackendIsNotAFailureOfIts)
{
    // The backend's recogniser works and heard nothing: no other recogniser
    // is tried, and nothing suggests that recognition is missing.
    settings->setInteger(QStringLiteral("recognizerProvider"), 1);
    signIn();
    startListening(*cloud);
    cloud->fail(QStringLiteral("没有听清，请再说一次"));
    clock->runPending();

    EXPECT_EQ(system->permissionRequests, 0);
    EXPECT_EQ(panel->questionFieldFocusCount, 0);
    EXPECT_EQ(states.last(), QStringLiteral("failed(没有听清，请再说一次)"));
}

} // namespace
