#include "unit/assistant/AssistantTestRig.h"

using namespace AssistantTesting;

namespace {

class AssistantTurnTest : public AssistantTest {};

TEST_F(AssistantTurnTest, ToggleWithoutSessionOpensTheLoginWindowAndStartsNoRecogniser)
{
    int willListen = 0;
    controller->onWillStartListening = [&] { ++willListen; };

    controller->toggle();
    clock->runPending();

    EXPECT_EQ(states, QStringList{QStringLiteral("failed(还没有登录账号)")});
    EXPECT_EQ(panel->last().answer, QStringLiteral("登录后才能用语音问答，登录窗口已经打开。"));
    EXPECT_EQ(panel->last().transcript, QString());
    ASSERT_EQ(login->resets.size(), 1u);
    EXPECT_EQ(login->resets[0].message, std::nullopt);
    EXPECT_EQ(login->resets[0].email, std::nullopt);
    EXPECT_TRUE(login->visible);
    EXPECT_EQ(system->permissionRequests + cloud->permissionRequests, 0);
    EXPECT_EQ(willListen, 1);
    EXPECT_EQ(diagnostics->lastActions, std::vector<QString>{QStringLiteral("开始录音")});
    EXPECT_TRUE(logged(QStringLiteral("界面错误：还没有登录账号")));
}

TEST_F(AssistantTurnTest, SecondToggleAsksTheRecogniserToFinishAndStaysListening)
{
    signIn();
    startListening(*system);
    EXPECT_EQ(system->startCount, 1);
    EXPECT_EQ(diagnostics->recognizers, std::vector<QString>{QStringLiteral("系统识别")});
    EXPECT_EQ(diagnostics->lastActions.back(), QStringLiteral("正在录音（系统识别）"));
    EXPECT_TRUE(logged(QStringLiteral("麦克风权限：允许 ")));

    controller->toggle();
    clock->runPending();

    EXPECT_EQ(system->stopCount, 1);
    EXPECT_EQ(states, QStringList{QStringLiteral("listening")});
    EXPECT_EQ(diagnostics->lastActions.back(), QStringLiteral("结束录音并提交问题"));

    system->transcript(QStringLiteral("怎么复制"));
    EXPECT_EQ(panel->last().transcript, QStringLiteral("怎么复制"));
    EXPECT_EQ(states, QStringList{QStringLiteral("listening")}); // shown, not re-assigned

    system->final(QStringLiteral("怎么复制"));
    clock->runPending();
    EXPECT_EQ(states.last(), QStringLiteral("generating"));
    EXPECT_TRUE(chat());
}

struct ChoiceCase {
    const char* name;
    std::optional<int> stored;
    bool network;
    bool cloudUsed;
    QString notice;
    QString logLine;
};

class RecognizerChoiceTest : public AssistantTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(RecognizerChoiceTest, PreferenceAndNetworkChooseTheRecogniser)
{
    const ChoiceCase& c = GetParam();
    if (c.stored) settings->setInteger(QStringLiteral("recognizerProvider"), *c.stored);
    pathMonitor->simulate(c.network);
    clock->runPending(); // the monitor's own queue
    signIn();

    controller->toggle();
    clock->runPending();

    FakeRecognizer& used = c.cloudUsed ? *cloud : *system;
    FakeRecognizer& unused = c.cloudUsed ? *system : *cloud;
    EXPECT_EQ(used.permissionRequests, 1);
    EXPECT_EQ(unused.permissionRequests, 0);
    EXPECT_EQ(panel->notice, c.notice);
    EXPECT_TRUE(logged(c.logLine)) << logLines().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, RecognizerChoiceTest,
                         ::testing::Values(ChoiceCase{"NothingStored", std::nullopt, true, false, QString(),
                                                      QStringLiteral("开始录音，识别方式=系统识别，网络=可用")},
                                           ChoiceCase{"CloudOffline", 1, false, false,
                                                      QStringLiteral("网络不可用，已自动改用系统识别。"),
                                                      QStringLiteral("开始录音，识别方式=系统识别，网络=不可用")},
                                           ChoiceCase{"CloudOnline", 1, true, true, QString(),
                                                      QStringLiteral("开始录音，识别方式=增强识别，网络=可用")},
                                           ChoiceCase{"SystemOffline", 0, false, false, QString(),
                                                      QStringLiteral("开始录音，识别方式=系统识别，网络=不可用")},
                                           ChoiceCase{"OddValueMeansSystem", 2, true, false, QString(),
                                                      QStringLiteral("开始录音，识别方式=系统识别，网络=可用")}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AssistantTurnTest, CloudRecogniserFailingBeforeAnyTextSwitchesToTheSystemRecogniser)
{
    settings->setInteger(QStringLiteral("recognizerProvider"), 1);
    signIn();
    startListening(*cloud);

    cloud->fail(QStringLiteral("增强识别连接失败"));
    clock->runPending();

    EXPECT_EQ(cloud->cancelCount, 1);
    // The network is fine: the notice says what did fail.
    EXPECT_EQ(panel->notice, QStringLiteral("增强识别暂时不可用（增强识别连接失败），已自动改用系统识别。"));
    EXPECT_TRUE(logged(QStringLiteral("豆包识别未建立连接，自动改用系统识别：增强识别连接失败")));
    EXPECT_EQ(controller->activeRecognizer(), std::static_pointer_cast<SpeechRecognizing>(system));
    EXPECT_EQ(diagnostics->recognizers.back(), QStringLiteral("系统识别"));
    ASSERT_TRUE(system->grant());
    clock->runPending();
    EXPECT_EQ(system->startCount, 1);
    EXPECT_EQ(states, QStringList{QStringLiteral("listening")});

    // The user keeps talking; the system recogniser delivers the question.
    system->final(QStringLiteral("怎么复制"));
    clock->runPending();
    EXPECT_EQ(states.last(), QStringLiteral("generating"));
}

TEST_F(AssistantTurnTest, CloudRecogniserFailingAfterPartialTextFailsTheTurn)
{
    settings->setInteger(QStringLiteral("recognizerProvider"), 1);
    signIn();
    startListening(*cloud);
    cloud->transcript(QStringLiteral("怎么"));

    cloud->fail(QStringLiteral("增强识别连接中断"));
    clock->runPending();

    EXPECT_EQ(states.last(), QStringLiteral("failed(增强识别连接中断)"));
    EXPECT_EQ(system->permissionRequests, 0);
    EXPECT_TRUE(logged(QStringLiteral("识别失败：增强识别连接中断")));
    EXPECT_FALSE(chat());
}

TEST_F(AssistantTurnTest, EmptyFinalAsksTheTextOnScreen)
{
    signIn();
    startListening(*system);
    system->transcript(QStringLiteral(" 怎么截图\n"));

    system->fail(QStringLiteral("没有听清，请再说一次"));
    clock->runPending();

    EXPECT_TRUE(logged(QStringLiteral("系统识别收尾为空，改用界面已显示文字继续提问")));
    EXPECT_TRUE(logged(QStringLiteral("识别结果：怎么截图")));
    EXPECT_EQ(states.last(), QStringLiteral("generating"));
    ASSERT_TRUE(chat());
    EXPECT_TRUE(chatMessages(chat()).last().toObject()["content"].toString().contains(
        QStringLiteral("\n用户问题：\n怎么截图\n")));
}

TEST_F(AssistantTurnTest, EmptyFinalWithNothingOnScreenFails)
{
    signIn();
    startListening(*system);

    system->fail(QStringLiteral("没有听清，请再说一次"));
    clock->runPending();

    EXPECT_EQ(states.last(), QStringLiteral("failed(没有听清，请再说一次)"));
    EXPECT_FALSE(chat());

    // From failed the next toggle starts a new recording.
    controller->toggle();
    clock->runPending();
    EXPECT_EQ(states.last(), QStringLiteral("listening"));
    EXPECT_EQ(system->permissionRequests, 2);
}

TEST_F(AssistantTurnTest, RecordingThatCannotStartFailsWithADiagnosticsEvent)
{
    struct Case {
        std::optional<QString> permissionMessage;
        bool granted;
        std::optional<QString> startError;
        QString state;
        QString eventMessage;
        QString phase;
    };
    const std::vector<Case> cases{
        {QStringLiteral("请在系统设置里允许麦克风"), false, std::nullopt,
         QStringLiteral("failed(请在系统设置里允许麦克风)"), QStringLiteral("请在系统设置里允许麦克风"),
         QStringLiteral("request_permission")},
        {std::nullopt, false, std::nullopt, QStringLiteral("failed(没有麦克风或语音识别权限)"),
         QStringLiteral("没有麦克风或语音识别权限"), QStringLiteral("request_permission")},
        {std::nullopt, true, QStringLiteral("没有可用的麦克风"),
         QStringLiteral("failed(启动录音失败：没有可用的麦克风)"), QStringLiteral("没有可用的麦克风"),
         QStringLiteral("start_recognizer")},
    };
    signIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state.toStdString());
        diagnostics->events.clear();
        diagnosticsFlushes = 0;
        system->startError = c.startError;
        controller->toggle();
        clock->runPending();
        ASSERT_TRUE(system->grant(c.granted, c.permissionMessage));
        clock->runPending();

        EXPECT_EQ(states.last(), c.state);
        ASSERT_EQ(diagnostics->events.size(), 1u);
        EXPECT_EQ(diagnostics->events[0].kind, QStringLiteral("recording_start_failed"));
        EXPECT_EQ(diagnostics->events[0].message, c.eventMessage);
        EXPECT_EQ(diagnostics->events[0].details.value(QStringLiteral("phase")), c.phase);
        EXPECT_EQ(diagnostics->events[0].details.value(QStringLiteral("recognizer")), QStringLiteral("系统识别"));
        EXPECT_EQ(diagnosticsFlushes, 1);
    }
}

TEST_F(AssistantTurnTest, PermissionAnswerAfterCancelIsIgnored)
{
    signIn();
    controller->toggle();
    clock->runPending();
    controller->cancelCurrentTurn();
    EXPECT_EQ(system->cancelCount, 1);
    EXPECT_EQ(states.last(), QStringLiteral("idle"));

    ASSERT_TRUE(system->grant());
    clock->runPending();

    EXPECT_EQ(system->startCount, 0);
    EXPECT_EQ(states.last(), QStringLiteral("idle"));
}

TEST_F(AssistantTurnTest, MainWindowComesForwardBeforeTheFirstPermissionPrompt)
{
    signIn();
    microphoneAuthorized = false;
    controller->toggle();
    EXPECT_EQ(panel->showCount, 1);

    microphoneAuthorized = true;
    controller->cancelCurrentTurn();
    controller->toggle();
    EXPECT_EQ(panel->showCount, 1);
}

TEST_F(AssistantTurnTest, CancelInFailedKeepsTheMessage)
{
    controller->toggle(); // not signed in: failed
    const auto rendersBefore = panel->renders.size();

    controller->cancelCurrentTurn();

    EXPECT_EQ(controller->state(), AssistantState::failed(QStringLiteral("还没有登录账号")));
    EXPECT_EQ(panel->renders.size(), rendersBefore);
}

TEST_F(AssistantTurnTest, ClearingWhileGeneratingStopsTheStreamAndEmptiesTheHistory)
{
    signIn();
    settings->setInteger(QStringLiteral("voiceProvider"), 1);
    ask(QStringLiteral("第一个问题"));
    answer({QStringLiteral("第一个回答。")});
    speakAllSystem();
    ASSERT_EQ(controller->history().size(), 2);

    ask(QStringLiteral("第二个问题"));
    openChat();
    sendDelta(QStringLiteral("按"));
    const auto stream = chat();

    controller->clearConversation();
    clock->runPending();

    EXPECT_TRUE(stream->cancelled);
    EXPECT_TRUE(controller->history().isEmpty());
    EXPECT_EQ(panel->last().answer, QStringLiteral("对话已经清空。"));
    EXPECT_EQ(panel->last().transcript, QString());
    EXPECT_EQ(panel->notice, QString());
    EXPECT_EQ(states.last(), QStringLiteral("idle"));
    EXPECT_FALSE(controller->isAnswerGenerating());
}

TEST_F(AssistantTurnTest, ClearingWhileListeningDropsTheRecording)
{
    signIn();
    startListening(*system);
    system->transcript(QStringLiteral("怎么"));

    controller->clearConversation();
    system->final(QStringLiteral("怎么复制")); // a recogniser that did not honour the cancel
    clock->runPending();

    EXPECT_EQ(system->cancelCount, 1);
    EXPECT_EQ(states.last(), QStringLiteral("idle"));
    EXPECT_FALSE(chat());
}

TEST_F(AssistantTurnTest, LastExternalAppFollowsOtherApplications)
{
    EXPECT_TRUE(frontmost->observing);
    EXPECT_EQ(controller->lastExternalApp(), QStringLiteral("Finder"));

    frontmost->activate({QStringLiteral("org.gnome.Terminal"), QStringLiteral("终端"), 100});
    EXPECT_EQ(controller->lastExternalApp(), QStringLiteral("终端"));

    frontmost->activate({QStringLiteral("local.qmr.voxbee"), QStringLiteral("柚柚"), 7}); // own identifier
    frontmost->activate({QStringLiteral("other"), QStringLiteral("柚柚"), 4242});         // own process
    frontmost->activate({QStringLiteral("org.nameless"), std::nullopt, 101});
    frontmost->activate({QStringLiteral("org.blank"), QString(), 102});
    EXPECT_EQ(controller->lastExternalApp(), QStringLiteral("终端"));
}

TEST_F(AssistantTurnTest, MachineInformationArrivesFromTheBackgroundQueue)
{
    EXPECT_EQ(controller->hardwareInfo().summary(), QStringLiteral("型号标识 PC-1"));

    clock->runPending();

    EXPECT_EQ(controller->hardwareInfo(), loadedInfo);
    EXPECT_TRUE(
        logged(QStringLiteral("电脑机型：ThinkPad X1，芯片或处理器 Intel i7，内存 16 GB，触控 ID 没有可用的触控 ID")));
}

TEST_F(AssistantTurnTest, WindowIsSetUpFromTheStoredSettingsAndForwardsItsActions)
{
    // The window as a fresh install shows it.
    EXPECT_EQ(panel->recognizerProvider, RecognizerProvider::system);
    EXPECT_EQ(panel->voiceProvider, VoiceProvider::doubao);
    EXPECT_EQ(panel->voiceStyle, AssistantVoiceStyle::naturalFemale);
    EXPECT_EQ(panel->hotKeyLabel, QStringLiteral("Control + Option + 空格"));

    // Stored choices select the pop-ups of a new controller.
    settings->setInteger(QStringLiteral("recognizerProvider"), 1);
    settings->setInteger(QStringLiteral("voiceProvider"), 1);
    settings->setInteger(QStringLiteral("assistantVoiceStyle"), 1);
    build();
    EXPECT_EQ(panel->recognizerProvider, RecognizerProvider::doubao);
    EXPECT_EQ(panel->voiceProvider, VoiceProvider::system);
    EXPECT_EQ(panel->voiceStyle, AssistantVoiceStyle::classicFemale);

    panel->onRecognizerProviderChange(RecognizerProvider::system);
    panel->onVoiceProviderChange(VoiceProvider::doubao);
    panel->onVoiceStyleChange(AssistantVoiceStyle::naturalFemale);
    EXPECT_EQ(settings->value(QStringLiteral("recognizerProvider")).toInt(), 0);
    EXPECT_EQ(settings->value(QStringLiteral("voiceProvider")).toInt(), 0);
    EXPECT_EQ(settings->value(QStringLiteral("assistantVoiceStyle")).toInt(), 0);

    std::vector<std::pair<quint32, quint32>> saved;
    controller->onHotKeySave = [&](quint32 key, quint32 modifiers) { saved.push_back({key, modifiers}); };
    panel->onHotKeySave(40, 0x1800);
    EXPECT_EQ(saved, (std::vector<std::pair<quint32, quint32>>{{40, 0x1800}}));

    panel->onHelp();
    EXPECT_EQ(help->showCount, 1);

    panel->onToggle(); // not signed in
    EXPECT_EQ(states.last(), QStringLiteral("failed(还没有登录账号)"));
}

TEST_F(AssistantTurnTest, CallbacksDoNothingOnceTheControllerIsGone)
{
    signIn();
    controller->toggle();
    controller.reset();

    system->grant();
    system->final(QStringLiteral("怎么复制"));
    panel->onToggle();
    clock->runPending();

    EXPECT_EQ(system->startCount, 0);
    EXPECT_FALSE(chat());
}

} // namespace
