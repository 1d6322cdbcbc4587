#include "unit/assistant/AssistantTestRig.h"

using namespace AssistantTesting;

namespace {

const QByteArray kVerified =
    R"({"accessToken":"fresh","user":{"id":"u1","email":"me@example.com","createdAt":"2025-01-01T00:00:00Z"}})";

class AssistantAccountTest : public AssistantTest {
protected:
    std::optional<QByteArray> storedItem(const QString& account) const
    {
        return secrets->item(QStringLiteral("local.qmr.voxbee.test"), account);
    }
    void expectSignedOutArea(const QString& status)
    {
        EXPECT_EQ(panel->accountStatus, status);
        EXPECT_EQ(panel->loginButton, std::make_pair(true, true));
        EXPECT_EQ(panel->logoutButton, std::make_pair(false, false));
    }
    // A chat that the backend refuses with 401.
    void askAndGetRejected()
    {
        ask(QStringLiteral("怎么复制"));
        chat()->respondHead(401);
        chat()->sendBody(R"({"error":"token expired"})");
        chat()->endBody();
        clock->runPending();
    }
};

TEST_F(AssistantAccountTest, StartOpensTheLoginWindowWhenSignedOut)
{
    controller->start();

    EXPECT_TRUE(logged(QStringLiteral("没有登录状态，先显示登录窗口")));
    ASSERT_EQ(login->resets.size(), 1u);
    EXPECT_EQ(login->resets[0].message, std::nullopt);
    EXPECT_EQ(login->resets[0].email, std::nullopt);
    EXPECT_TRUE(login->visible);
    EXPECT_FALSE(panel->visible);
    expectSignedOutArea(QStringLiteral("未登录：登录后才能用问答和增强语音"));
}

TEST_F(AssistantAccountTest, AccountLineIsColouredAndTheEmailIsItsTooltip)
{
    controller->start();
    EXPECT_EQ(panel->accountTone, AccountStatusTone::signedOut);
    EXPECT_EQ(panel->accountToolTip, QString());

    signIn();
    EXPECT_EQ(panel->accountTone, AccountStatusTone::signedIn);
    EXPECT_EQ(panel->accountToolTip, QStringLiteral("user@example.com"));

    askAndGetRejected();
    EXPECT_EQ(panel->accountStatus, QStringLiteral("登录已过期，请重新登录"));
    EXPECT_EQ(panel->accountTone, AccountStatusTone::expired);
    EXPECT_EQ(panel->accountToolTip, QString());
}

TEST_F(AssistantAccountTest, LeavingTheLoginWindowWithoutSigningInShowsTheMainWindow)
{
    controller->start();
    ASSERT_TRUE(login->visible);
    ASSERT_FALSE(panel->visible);
    ASSERT_TRUE(login->onEnterApp);

    login->visible = false; // the user closed it, or chose "先看看课程"
    login->onEnterApp();

    EXPECT_TRUE(panel->visible);
    EXPECT_TRUE(logged(QStringLiteral("未登录，先进入主界面")));
    EXPECT_FALSE(controller->session());
}

TEST_F(AssistantAccountTest, StartOpensTheMainWindowWithAStoredSession)
{
    storeSession(QStringLiteral("t"), QStringLiteral("me@example.com"));

    controller->start();

    EXPECT_TRUE(logged(QStringLiteral("已有登录状态，直接进入主界面")));
    EXPECT_TRUE(panel->visible);
    EXPECT_FALSE(login->visible);
    EXPECT_EQ(panel->accountStatus, QStringLiteral("已登录：me@example.com"));
    EXPECT_EQ(panel->loginButton, std::make_pair(false, false));
    EXPECT_EQ(panel->logoutButton, std::make_pair(true, true));
    EXPECT_EQ(controller->session(), (BackendSession{QStringLiteral("t"), QStringLiteral("me@example.com")}));
}

TEST_F(AssistantAccountTest, RequestingACodeShowsProgressThenTheResult)
{
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        QString shown;
        bool isError;
        int countdown;
    };
    const std::vector<Case> cases{
        {"Sent", 200, R"({"success":true})", QStringLiteral("验证码已发送，请查收邮箱。"), false, 60},
        {"DevelopmentCode", 200, R"({"success":true,"devCode":"123456"})",
         QStringLiteral("验证码已发送（开发环境：123456）"), false, 60},
        {"Refused", 400, R"({"error":"邮箱格式不对"})", QStringLiteral("邮箱格式不对"), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        login->statuses.clear();
        login->busy.clear();
        login->countdown = 0;

        login->onRequestCode(QStringLiteral("me@example.com"));
        ASSERT_EQ(login->statuses.size(), 1u);
        EXPECT_EQ(login->statuses[0].text, QStringLiteral("正在发送验证码…"));
        EXPECT_FALSE(login->statuses[0].isError);
        EXPECT_EQ(login->busy, std::vector<bool>{true});

        http->latest(QStringLiteral("/v1/auth/email/request-code"))->respond(c.status, c.body);
        clock->runPending();

        EXPECT_EQ(login->busy, (std::vector<bool>{true, false}));
        ASSERT_EQ(login->statuses.size(), 2u);
        EXPECT_EQ(login->statuses[1].text, c.shown);
        EXPECT_EQ(login->statuses[1].isError, c.isError);
        EXPECT_EQ(login->countdown, c.countdown);
    }
}

TEST_F(AssistantAccountTest, WrongCodeShowsTheBackendMessageAndEndsNothing)
{
    storeSession(QStringLiteral("old"), QStringLiteral("me@example.com"));

    login->onSubmitCode(QStringLiteral("me@example.com"), QStringLiteral("000000"));
    EXPECT_EQ(login->statuses.back().text, QStringLiteral("正在登录…"));
    http->latest(QStringLiteral("/v1/auth/email/verify-code"))->respond(401, R"({"error":"验证码不正确"})");
    clock->runPending();

    EXPECT_EQ(login->statuses.back().text, QStringLiteral("验证码不正确"));
    EXPECT_TRUE(login->statuses.back().isError);
    EXPECT_FALSE(controller->isHandlingExpiredSession());
    EXPECT_EQ(storedItem(QStringLiteral("backend-session-token")), QByteArray("old"));
    EXPECT_EQ(login->hideOnPurposeCount, 0);
}

TEST_F(AssistantAccountTest, SignInAfterExpiryStoresTheSessionAndReturnsToTheMainWindow)
{
    signIn();
    askAndGetRejected();
    ASSERT_EQ(panel->last().answer, QStringLiteral("登录已过期，请重新登录。"));
    login->countdown = 42;

    login->onSubmitCode(QStringLiteral("Me@Example.com"), QStringLiteral("123456"));
    http->latest(QStringLiteral("/v1/auth/email/verify-code"))->respond(200, kVerified);
    clock->runPending();

    EXPECT_EQ(storedItem(QStringLiteral("backend-session-token")), QByteArray("fresh"));
    EXPECT_EQ(storedItem(QStringLiteral("backend-session-email")), QByteArray("me@example.com"));
    EXPECT_TRUE(logged(QStringLiteral("登录成功：m***@example.com")));
    EXPECT_FALSE(logLines().join('\n').contains(QStringLiteral("me@example.com")));
    EXPECT_FALSE(controller->isHandlingExpiredSession());
    EXPECT_EQ(panel->last().answer, QStringLiteral("已重新登录，可以继续提问。"));
    EXPECT_EQ(states.last(), QStringLiteral("idle"));
    EXPECT_EQ(panel->accountStatus, QStringLiteral("已登录：me@example.com"));
    EXPECT_EQ(login->countdown, 0);
    EXPECT_EQ(login->hideOnPurposeCount, 1);
    EXPECT_TRUE(panel->visible);
    ASSERT_TRUE(controller->session());
    EXPECT_EQ(controller->session()->token, QStringLiteral("fresh"));
}

TEST_F(AssistantAccountTest, SessionThatCannotBeStoredStillSignsInForThisRun)
{
    secrets->mode = SecretStore::Status::failed;
    secrets->failureCode = -25308;

    login->onSubmitCode(QStringLiteral("me@example.com"), QStringLiteral("123456"));
    http->latest(QStringLiteral("/v1/auth/email/verify-code"))->respond(200, kVerified);
    clock->runPending();

    EXPECT_TRUE(logged(QStringLiteral("保存登录状态失败：Keychain 错误：-25308")));
    EXPECT_EQ(controller->session(), (BackendSession{QStringLiteral("fresh"), QStringLiteral("me@example.com")}));
    EXPECT_EQ(panel->accountStatus, QStringLiteral("已登录：me@example.com"));
    EXPECT_TRUE(panel->visible);

    controller->toggle();
    EXPECT_EQ(states.last(), QStringLiteral("listening"));
}

TEST_F(AssistantAccountTest, TwoRejectedChatsShowTheLoginWindowOnce)
{
    signIn();
    askAndGetRejected();

    EXPECT_EQ(states.last(), QStringLiteral("failed(登录已过期，请重新登录)"));
    EXPECT_EQ(login->showCount, 1);
    ASSERT_EQ(login->resets.size(), 1u);
    EXPECT_EQ(login->resets[0].message, QStringLiteral("登录已过期，请重新登录。"));
    EXPECT_TRUE(login->resets[0].isError);
    EXPECT_EQ(login->resets[0].email, QStringLiteral("user@example.com"));
    EXPECT_EQ(storedItem(QStringLiteral("backend-session-token")), std::nullopt);
    EXPECT_EQ(storedItem(QStringLiteral("backend-session-email")), std::nullopt);
    EXPECT_FALSE(controller->session());
    expectSignedOutArea(QStringLiteral("登录已过期，请重新登录"));
    EXPECT_EQ(panel->last().answer, QStringLiteral("登录已过期，请重新登录。"));

    // A session turns up again (another part of the program stored one) and
    // is refused as well before anyone signed in.
    storeSession(QStringLiteral("token-2"));
    controller->refreshLoginState(false);
    askAndGetRejected();

    EXPECT_EQ(login->showCount, 1);
    EXPECT_EQ(login->resets.size(), 1u);
    EXPECT_EQ(states.last(), QStringLiteral("failed(登录已过期，请重新登录)"));
    ASSERT_TRUE(controller->session());
    EXPECT_EQ(controller->session()->token, QStringLiteral("token-2")); // handled once: left alone
}

TEST_F(AssistantAccountTest, LogoutWhileSpeakingStopsEverythingAndShowsTheLoginWindow)
{
    signIn();
    ask(QStringLiteral("怎么复制"));
    openChat();
    sendDelta(QStringLiteral("第一句。"));
    connectVoice();
    voiceAudio(2);
    ASSERT_EQ(states.last(), QStringLiteral("speaking"));
    panel->visible = true;

    panel->onLogout();
    clock->runPending();

    const auto logoutCall = http->latest(QStringLiteral("/v1/auth/logout"));
    ASSERT_TRUE(logoutCall);
    EXPECT_EQ(logoutCall->request.header("Authorization"), QByteArray("Bearer token-1"));
    EXPECT_EQ(storedItem(QStringLiteral("backend-session-token")), std::nullopt);
    EXPECT_FALSE(speaker().isRunning());
    EXPECT_TRUE(voiceSocket()->closed);
    EXPECT_EQ(states.last(), QStringLiteral("idle"));
    EXPECT_EQ(panel->last().answer, QStringLiteral("已经退出登录。"));
    EXPECT_FALSE(panel->visible);
    expectSignedOutArea(QStringLiteral("未登录：登录后才能用问答和增强语音"));
    ASSERT_FALSE(login->resets.empty());
    EXPECT_EQ(login->resets.back().message, std::nullopt);
    EXPECT_EQ(login->resets.back().email, std::nullopt);
    EXPECT_TRUE(login->visible);

    // The backend's answer to the logout changes nothing.
    logoutCall->fail(HttpTransportError::notConnected());
    clock->runPending();
    EXPECT_EQ(states.last(), QStringLiteral("idle"));
}

TEST_F(AssistantAccountTest, LoginButtonPrefillsTheStoredEmail)
{
    panel->onLogin();
    EXPECT_EQ(login->resets.back().email, std::nullopt);

    storeSession(QStringLiteral("t"), QStringLiteral("me@example.com"));
    panel->onLogin();
    EXPECT_EQ(login->resets.back().email, QStringLiteral("me@example.com"));
    EXPECT_EQ(login->resets.back().message, std::nullopt);
    EXPECT_EQ(login->showCount, 2);
}

} // namespace
