#include "unit/assistant/AssistantTestRig.h"

using namespace AssistantTesting;

namespace {

const QString kRules = QStringLiteral(
    "\n\n回答要求：涉及快捷键或系统设置时，优先依据下方 Apple 官方资料，并按用户当前 macOS 版本选择对应写法。\n"
    "资料没有覆盖的内容不要编，直接说不确定，并告诉用户可以在系统设置或 App 菜单里查看。\n"
    "机型信息只用于判断硬件和处理器，不要凭型号标识编造屏幕尺寸、发布年份或具体配置；触控 ID 状态以系统读取结果为准。\n"
    "请用不超过 3 步、尽量短地回答。\n");

class AssistantQuestionTest : public AssistantTest {
protected:
    void SetUp() override
    {
        AssistantTest::SetUp();
        // The system voice keeps the speech side out of these tests.
        settings->setInteger(QStringLiteral("voiceProvider"), 1);
        signIn();
    }
    // One whole turn that ends in idle.
    void turn(const QString& question, const QString& reply)
    {
        ask(question);
        answer({reply});
        speakAllSystem();
        ASSERT_EQ(controller->state(), AssistantState::idle());
    }
};

struct PromptCase {
    const char* name;
    QString question;
    QString reference;
    QStringList knowledgeLog;
};

class PromptTest : public AssistantQuestionTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(PromptTest, PromptIsBuiltExactly)
{
    const PromptCase& c = GetParam();
    clock->runPending(); // the machine information has arrived
    frontmost->activate({QStringLiteral("org.gnome.TextEditor"), QStringLiteral("文本编辑器"), 9});

    ask(QStringLiteral("  ") + c.question + QStringLiteral(" \n"));

    ASSERT_TRUE(chat());
    const QJsonArray messages = chatMessages(chat());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].toObject()["role"].toString(), QStringLiteral("user"));
    EXPECT_EQ(messages[0].toObject()["content"].toString(),
              QStringLiteral("当前 macOS 版本：Debian GNU/Linux 12 (bookworm)\n"
                             "用户电脑机型：ThinkPad X1，芯片或处理器 Intel i7，内存 16 GB，触控 ID 没有可用的触控 ID\n"
                             "用户刚才使用的 App：文本编辑器\n\n用户问题：\n") +
                  c.question + kRules + c.reference);
    EXPECT_EQ(chat()->request.header("Authorization"), QByteArray("Bearer token-1"));

    QStringList knowledgeLines;
    for (const QString& line : logLines()) {
        if (line.startsWith(QStringLiteral("快捷键资料库"))) knowledgeLines.append(line);
    }
    EXPECT_EQ(knowledgeLines, c.knowledgeLog);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PromptTest,
    ::testing::Values(PromptCase{"NoMatch",
                                 QStringLiteral("今天天气怎么样"),
                                 QString(),
                                 {QStringLiteral("快捷键资料库匹配：0 条（资料库共 3 条）")}},
                      PromptCase{
                          "TwoMatches",
                          QStringLiteral("怎么截图"),
                          QStringLiteral("\n可参考的 Apple 官方资料：\n截图整个屏幕\n按 Command + Shift + 3。\n\n"
                                         "截图后编辑\n截图后点右下角的缩略图可以标注。"),
                          {QStringLiteral("快捷键资料库匹配：2 条（资料库共 3 条）"),
                           QStringLiteral("快捷键资料库命中：截图整个屏幕、截图后编辑")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AssistantQuestionTest, HistoryKeepsTheLastSixTurnsAndTravelsWithTheNextQuestion)
{
    for (int i = 1; i <= 7; ++i)
        turn(QStringLiteral(" 问题%1 \n").arg(i), QStringLiteral("回答%1。").arg(i));

    QList<ChatMessage> expected;
    for (int i = 2; i <= 7; ++i) {
        expected.append({QStringLiteral("user"), QStringLiteral("问题%1").arg(i)});
        expected.append({QStringLiteral("assistant"), QStringLiteral("回答%1。").arg(i)});
    }
    EXPECT_EQ(controller->history(), expected);

    ask(QStringLiteral("问题8"));
    const QJsonArray messages = chatMessages(chat());
    ASSERT_EQ(messages.size(), 13);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(messages[i].toObject()["role"].toString(), expected[i].role);
        EXPECT_EQ(messages[i].toObject()["content"].toString(), expected[i].content);
    }
    EXPECT_TRUE(messages[12].toObject()["content"].toString().startsWith(QStringLiteral("当前 macOS 版本：")));
    EXPECT_TRUE(logged(QStringLiteral("对话历史：12 条（最多 12 条）")));
}

TEST_F(AssistantQuestionTest, AnswerOnlyInTheFinishEventIsShownStoredAndSpoken)
{
    ask(QStringLiteral("怎么复制"));
    openChat();
    sendDone(QStringLiteral("按 Command + C。然后粘贴"));

    EXPECT_EQ(panel->last().answer, QStringLiteral("按 Command + C。然后粘贴"));
    EXPECT_EQ(controller->history().last().content, QStringLiteral("按 Command + C。然后粘贴"));
    EXPECT_EQ(systemSpoken(), (QStringList{QStringLiteral("按 Command + C。"), QStringLiteral("然后粘贴")}));
    EXPECT_EQ(timingLabels(), (QStringList{QStringLiteral("识别完成"), QStringLiteral("后台回答完成"),
                                           QStringLiteral("后台返回第一个字")}));
    EXPECT_TRUE(logged(QStringLiteral("助手回答：按 Command + C。然后粘贴")));

    speakAllSystem();
    // Each utterance's start assigns `speaking` again.
    EXPECT_EQ(states, (QStringList{QStringLiteral("listening"), QStringLiteral("generating"),
                                   QStringLiteral("speaking"), QStringLiteral("speaking"), QStringLiteral("idle")}));
}

TEST_F(AssistantQuestionTest, DeltasAreShownAndSpokenSentenceBySentence)
{
    ask(QStringLiteral("怎么复制"));
    openChat();
    sendDelta(QStringLiteral("选中文字，"));
    sendDelta(QStringLiteral("按 ⌘C。再"));
    EXPECT_EQ(panel->last().answer, QStringLiteral("选中文字，按 ⌘C。再"));
    EXPECT_EQ(systemSpoken(), QStringList{QStringLiteral("选中文字，按  Command C。")});

    sendDelta(QStringLiteral("粘贴"));
    sendDone();
    EXPECT_EQ(systemSpoken(), (QStringList{QStringLiteral("选中文字，按  Command C。"), QStringLiteral("再粘贴")}));
    for (const auto& spoken : synthesizer->spoken)
        EXPECT_DOUBLE_EQ(spoken.utterance.rate, 0.48);
}

struct FailureCase {
    const char* name;
    QStringList deltas;
    QString answer;
    QStringList spoken;
};

class ChatFailureTest : public AssistantQuestionTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ChatFailureTest, FailureKeepsThePartialAnswerAndSpeaksOnlyAnEmptyAnswersMessage)
{
    const FailureCase& c = GetParam();
    ask(QStringLiteral("怎么复制"));
    openChat();
    for (const QString& delta : c.deltas)
        sendDelta(delta);
    const int stopsBefore = synthesizer->stopCount;

    sendStreamError(QStringLiteral("model overloaded"));

    EXPECT_EQ(synthesizer->stopCount, stopsBefore + 1);
    EXPECT_EQ(panel->last().answer, c.answer);
    EXPECT_EQ(states.last(), QStringLiteral("failed(问答失败)"));
    EXPECT_EQ(systemSpoken(), c.spoken);
    EXPECT_TRUE(controller->history().isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("后台问答失败：") +
                       BackendError::server(0, QStringLiteral("model overloaded")).description()));

    // Speaking the message does not end the failed turn.
    speakAllSystem();
    EXPECT_EQ(states.last(), QStringLiteral("failed(问答失败)"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChatFailureTest,
    ::testing::Values(FailureCase{"AfterHalfAnAnswer",
                                  {QStringLiteral("第一步，打开设置。"), QStringLiteral("然后")},
                                  QStringLiteral("第一步，打开设置。然后\n\n（回答没有生成完整，请再试一次。）"),
                                  {QStringLiteral("第一步，打开设置。")}},
                      FailureCase{"BeforeAnyText",
                                  {},
                                  QStringLiteral("回答没有生成完整，请再试一次。"),
                                  {QStringLiteral("回答没有生成完整，请再试一次。")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AssistantQuestionTest, OfflineChatShowsTheNetworkText)
{
    ask(QStringLiteral("怎么复制"));
    chat()->fail(HttpTransportError::notConnected());
    clock->runPending();

    EXPECT_EQ(panel->last().answer, QStringLiteral("网络似乎不可用，请检查网络后重试。"));
    EXPECT_EQ(states.last(), QStringLiteral("failed(问答失败)"));
    EXPECT_TRUE(controller->session()); // never taken for an expired login
}

TEST_F(AssistantQuestionTest, InterruptedStreamNeverReachesTheNextTurn)
{
    ask(QStringLiteral("第一个问题"));
    openChat();
    sendDelta(QStringLiteral("旧的"));
    const auto first = chat();

    controller->toggle(); // interrupt
    EXPECT_EQ(states.last(), QStringLiteral("idle"));
    EXPECT_TRUE(first->cancelled);

    ask(QStringLiteral("第二个问题"));
    openChat();
    first->sendBody(dataLine({{QStringLiteral("delta"), QStringLiteral("迟到的")}}));
    first->sendBody(dataLine({{QStringLiteral("done"), true}}));
    first->endBody();
    clock->runPending();
    sendDelta(QStringLiteral("新的"));

    EXPECT_EQ(panel->last().answer, QStringLiteral("新的"));
    EXPECT_TRUE(controller->history().isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("用户打断：停止当前轮")));
}

TEST_F(AssistantQuestionTest, BlankRecognitionSendsNothing)
{
    ask(QStringLiteral(" \n "));

    EXPECT_EQ(states.last(), QStringLiteral("failed(没有听清，请再说一次)"));
    EXPECT_FALSE(chat());
    EXPECT_TRUE(logged(QStringLiteral("识别结果：")));
}

TEST_F(AssistantQuestionTest, QuestionWithoutSessionShowsTheLoginWindow)
{
    startListening(*system);
    sessions->clear();
    controller->refreshLoginState(false); // signed out elsewhere while listening

    system->final(QStringLiteral("怎么复制"));
    clock->runPending();

    EXPECT_EQ(states.last(), QStringLiteral("failed(还没有登录账号)"));
    EXPECT_EQ(panel->last().answer, QStringLiteral("登录后才能用语音问答，登录窗口已经打开。"));
    EXPECT_EQ(panel->last().transcript, QStringLiteral("怎么复制"));
    EXPECT_TRUE(login->visible);
    EXPECT_FALSE(chat());
}

} // namespace
