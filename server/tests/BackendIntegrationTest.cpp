// The backend end to end over real HTTP on loopback, once on SQLite and once
// on a private PostgreSQL cluster.
#include "ServerTestSupport.h"

#include "http/HttpServer.h"
#include "storage/Database.h"
#include "support/TestHelpers.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

const QString kRequestCode = QStringLiteral("/v1/auth/email/request-code");
const QString kVerifyCode = QStringLiteral("/v1/auth/email/verify-code");

QJsonObject emailBody(const QString& email)
{
    return {{QStringLiteral("email"), email}};
}
QJsonObject verifyBody(const QString& email, const QString& code)
{
    return {{QStringLiteral("email"), email}, {QStringLiteral("code"), code}};
}

QJsonObject chatBody(const QString& question)
{
    return {{QStringLiteral("messages"), QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                                {QStringLiteral("content"), question}}}}};
}

int countRows(Database& db, const QString& table)
{
    auto q = db.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table);
    return q && q->next() ? q->value(0).toInt() : -1;
}

// One diagnostics event as the client sends it.
QJsonObject diagnosticEvent(const QString& id, const QString& kind,
                            const QString& install = QStringLiteral("install-1"),
                            const QString& message = QStringLiteral("上次运行没有正常退出"))
{
    return QJsonObject{
        {QStringLiteral("eventId"), id},
        {QStringLiteral("installId"), install},
        {QStringLiteral("kind"), kind},
        {QStringLiteral("appVersion"), QStringLiteral("1.2.3")},
        {QStringLiteral("buildVersion"), QStringLiteral("7")},
        {QStringLiteral("osVersion"), QStringLiteral("Debian 12")},
        {QStringLiteral("macModel"), QStringLiteral("unknown")},
        {QStringLiteral("lastAction"), QString()},
        {QStringLiteral("recognizer"), QString()},
        {QStringLiteral("message"), message},
        {QStringLiteral("details"), QJsonObject{{QStringLiteral("recovery"), QStringLiteral("next_launch")}}},
        {QStringLiteral("occurredAt"), QStringLiteral("2025-03-01T07:59:00Z")}};
}

class BackendTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        if (GetParam() == "postgres") {
            PostgresCluster* cluster = PostgresCluster::shared();
            if (!cluster) GTEST_SKIP() << PostgresCluster::skipReason().toStdString();
            m_database = cluster->createDatabase();
        }
    }

    ServerHarness& start(std::function<void(ServerConfig&)> configure = {})
    {
        m_harness = std::make_unique<ServerHarness>(m_database, std::move(configure));
        EXPECT_TRUE(m_harness->started()) << m_harness->error().toStdString();
        return *m_harness;
    }

    QString m_database = QStringLiteral("sqlite");
    std::unique_ptr<ServerHarness> m_harness;
};

TEST_P(BackendTest, SignInCreatesTheUserOnceAndTheTokenOpensMe)
{
    ServerHarness& s = start();
    ASSERT_TRUE(s.isServing());

    const HttpReply code = s.post(kRequestCode, emailBody(QStringLiteral("  Ann@Example.COM ")));
    ASSERT_EQ(code.status, 200) << code.body.constData();
    EXPECT_TRUE(code.json().value(QStringLiteral("success")).toBool());
    EXPECT_EQ(code.json().value(QStringLiteral("expiresInSeconds")).toInt(), 600);
    const QString devCode = code.json().value(QStringLiteral("devCode")).toString();
    ASSERT_EQ(devCode.size(), 6);

    const HttpReply verified = s.post(kVerifyCode, verifyBody(QStringLiteral("ann@example.com"), devCode));
    ASSERT_EQ(verified.status, 200) << verified.body.constData();
    const QJsonObject user = verified.json().value(QStringLiteral("user")).toObject();
    EXPECT_EQ(user.value(QStringLiteral("email")).toString(), QStringLiteral("ann@example.com"));
    EXPECT_FALSE(user.value(QStringLiteral("id")).toString().isEmpty());
    EXPECT_EQ(user.value(QStringLiteral("createdAt")).toString(), QStringLiteral("2025-03-01T08:00:00Z"));
    const QByteArray token = verified.json().value(QStringLiteral("accessToken")).toString().toUtf8();
    ASSERT_GE(token.size(), 32);

    const HttpReply me = s.get(QStringLiteral("/v1/me"), token);
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.json().value(QStringLiteral("user")).toObject(), user);

    // A code is good for one sign-in only.
    EXPECT_EQ(s.post(kVerifyCode, verifyBody(QStringLiteral("ann@example.com"), devCode)).status, 401);

    // Signing in again later finds the same user and issues a second, different token.
    s.advance(61);
    const QByteArray second = s.signIn(QStringLiteral("ann@example.com"));
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(second, token);
    EXPECT_EQ(s.get(QStringLiteral("/v1/me"), second).json().value(QStringLiteral("user")).toObject(), user);
    EXPECT_EQ(countRows(s.server().database(), QStringLiteral("users")), 1);

    // Neither the code nor the token is stored as it is.
    auto stored = s.server().database().exec(QStringLiteral("SELECT token_hash FROM access_tokens"));
    ASSERT_TRUE(stored);
    while (stored->next())
        EXPECT_NE(stored->value(0).toString().toUtf8(), token);
}

TEST_P(BackendTest, WrongCodesAreCountedAndTheLastAttemptLocksTheCode)
{
    ServerHarness& s = start([](ServerConfig& c) { c.codeAttempts = 3; });
    const QString email = QStringLiteral("bo@example.com");
    const QString right = s.post(kRequestCode, emailBody(email)).json().value(QStringLiteral("devCode")).toString();
    const QString wrong = right == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");

    const HttpReply first = s.post(kVerifyCode, verifyBody(email, wrong));
    EXPECT_EQ(first.status, 401);
    EXPECT_EQ(first.json().value(QStringLiteral("error")).toString(), QStringLiteral("验证码不正确，请重新输入。"));
    EXPECT_EQ(s.post(kVerifyCode, verifyBody(email, wrong)).status, 401);
    const HttpReply third = s.post(kVerifyCode, verifyBody(email, wrong));
    EXPECT_EQ(third.json().value(QStringLiteral("error")).toString(),
              QStringLiteral("验证码错误次数过多，请重新获取。"));

    // Even the right code no longer works: guessing must start over with a new code.
    const HttpReply late = s.post(kVerifyCode, verifyBody(email, right));
    EXPECT_EQ(late.status, 401);
    EXPECT_EQ(late.json().value(QStringLiteral("error")).toString(),
              QStringLiteral("验证码错误次数过多，请重新获取。"));

    // A code for one address does not open another.
    s.advance(61);
    const QString fresh = s.post(kRequestCode, emailBody(email)).json().value(QStringLiteral("devCode")).toString();
    EXPECT_EQ(s.post(kVerifyCode, verifyBody(QStringLiteral("other@example.com"), fresh)).status, 401);
    EXPECT_EQ(s.post(kVerifyCode, verifyBody(email, fresh)).status, 200);
}

TEST_P(BackendTest, StrangersGuessesNeitherLockTheOwnerOutNorStartAfreshWithEachCode)
{
    ServerHarness& s = start([](ServerConfig& c) {
        c.codeAttempts = 3;
        c.trustForwardedFor = true; // the test's client addresses
    });
    const QString email = QStringLiteral("owner@example.com");
    const auto from = [&](const QString& path, const QJsonObject& body, const char* address) {
        return s.request("POST", path, QJsonDocument(body).toJson(), {}, {{"X-Forwarded-For", address}});
    };
    const auto wrongFor = [](const QString& code) {
        return QStringLiteral("%1").arg((code.toInt() + 1) % 1000000, 6, 10, QLatin1Char('0'));
    };

    // Strangers at five addresses use up every guess they have on the owner's code...
    const QString code =
        from(kRequestCode, emailBody(email), "198.51.100.1").json().value(QStringLiteral("devCode")).toString();
    for (const char* stranger : {"203.0.113.1", "203.0.113.2", "203.0.113.3", "203.0.113.4", "203.0.113.5"})
        EXPECT_EQ(from(kVerifyCode, verifyBody(email, wrongFor(code)), stranger).status, 401) << stranger;
    const HttpReply lucky = from(kVerifyCode, verifyBody(email, code), "203.0.113.6");
    EXPECT_NE(lucky.status, 200);
    // ...and the owner still signs in with it.
    EXPECT_EQ(from(kVerifyCode, verifyBody(email, code), "198.51.100.1").status, 200);

    // One address asking for code after code: its mistakes add up over the
    // day, and past the free ones every guess waits longer than the one before.
    const QString victim = QStringLiteral("victim@example.com");
    QList<int> waits; // each the whole back-off after the failure before it
    int sinceFailure = 0;
    const auto pass = [&](int seconds) {
        s.advance(seconds);
        sinceFailure += seconds;
    };
    for (int round = 0; round < 8 && waits.size() < 3; ++round) {
        pass(61);
        const QString c =
            from(kRequestCode, emailBody(victim), "192.0.2.9").json().value(QStringLiteral("devCode")).toString();
        for (int guess = 0; guess < 3; ++guess) {
            const HttpReply r = from(kVerifyCode, verifyBody(victim, wrongFor(c)), "192.0.2.9");
            if (r.status == 429) {
                const int wait = r.json().value(QStringLiteral("retryAfterSeconds")).toInt();
                waits << wait + sinceFailure;
                pass(wait);
            } else {
                EXPECT_EQ(r.status, 401);
                sinceFailure = 0;
            }
        }
    }
    ASSERT_EQ(waits.size(), 3);
    EXPECT_GT(waits[1], waits[0]);
    EXPECT_GT(waits[2], waits[1]);
}

TEST_P(BackendTest, ACodeExpires)
{
    ServerHarness& s = start();
    const QString email = QStringLiteral("cy@example.com");
    const QString code = s.post(kRequestCode, emailBody(email)).json().value(QStringLiteral("devCode")).toString();
    s.advance(600);
    const HttpReply expired = s.post(kVerifyCode, verifyBody(email, code));
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.json().value(QStringLiteral("error")).toString(), QStringLiteral("验证码已过期，请重新获取。"));
}

TEST_P(BackendTest, RequestingCodesTooOftenIsRefusedWithTheWaitingTime)
{
    ServerHarness& s = start();
    const QString email = QStringLiteral("di@example.com");
    ASSERT_EQ(s.post(kRequestCode, emailBody(email)).status, 200);
    s.advance(20);
    const HttpReply limited = s.post(kRequestCode, emailBody(email));
    ASSERT_EQ(limited.status, 429);
    EXPECT_EQ(limited.header("Retry-After"), QByteArray("40"));
    EXPECT_EQ(limited.json().value(QStringLiteral("retryAfterSeconds")).toInt(), 40);
    EXPECT_FALSE(limited.json().value(QStringLiteral("error")).toString().isEmpty());

    // Other addresses are not held up, and the window ends on time.
    EXPECT_EQ(s.post(kRequestCode, emailBody(QStringLiteral("ed@example.com"))).status, 200);
    s.advance(40);
    EXPECT_EQ(s.post(kRequestCode, emailBody(email)).status, 200);
}

TEST_P(BackendTest, LogoutRevokesTheTokenForGood)
{
    ServerHarness& s = start();
    const QByteArray token = s.signIn(QStringLiteral("fa@example.com"));
    ASSERT_FALSE(token.isEmpty());
    const QByteArray other = [&] {
        s.advance(61);
        return s.signIn(QStringLiteral("fa@example.com"));
    }();

    const HttpReply out = s.request("POST", QStringLiteral("/v1/auth/logout"), "{}", token);
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(s.get(QStringLiteral("/v1/me"), token).status, 401);
    EXPECT_EQ(s.request("POST", QStringLiteral("/v1/auth/logout"), "{}", token).status, 401);
    EXPECT_EQ(s.post(QStringLiteral("/v1/chat/stream"), chatBody(QStringLiteral("你好")), token).status, 401);
    // Only that session ended: the user's other device is still signed in.
    EXPECT_EQ(s.get(QStringLiteral("/v1/me"), other).status, 200);
}

TEST_P(BackendTest, TokensExpireAfterTheirLifetime)
{
    ServerHarness& s = start([](ServerConfig& c) { c.tokenLifetimeDays = 2; });
    const QByteArray token = s.signIn(QStringLiteral("gu@example.com"));
    s.advance(2 * 86400 - 1);
    EXPECT_EQ(s.get(QStringLiteral("/v1/me"), token).status, 200);
    s.advance(1);
    EXPECT_EQ(s.get(QStringLiteral("/v1/me"), token).status, 401);
}

TEST_P(BackendTest, OfflineAnswerStreamsSentencesFromTheBestEntry)
{
    ServerHarness& s = start();
    const QByteArray token = s.signIn(QStringLiteral("ha@example.com"));
    const QString prompt = QStringLiteral("参考资料：\n"
                                          "1. 截屏：Command + Shift + 4，然后拖动选择区域，松开后截图保存到桌面\n"
                                          "2. 复制：Command + C，复制选中的内容\n"
                                          "用户问题：怎么截取屏幕的一部分？");
    const HttpReply reply = s.post(QStringLiteral("/v1/chat/stream"), chatBody(prompt), token);
    ASSERT_EQ(reply.status, 200) << reply.body.constData();
    EXPECT_TRUE(reply.header("Content-Type").startsWith("text/event-stream"));
    const QList<QJsonObject> events = chatEvents(reply.body);
    ASSERT_GE(events.size(), 2);
    QString streamed;
    for (int i = 0; i + 1 < events.size(); ++i)
        streamed += events[i].value(QStringLiteral("delta")).toString();
    const QJsonObject last = events.last();
    EXPECT_TRUE(last.value(QStringLiteral("done")).toBool());
    EXPECT_EQ(last.value(QStringLiteral("answer")).toString(), streamed);
    EXPECT_TRUE(streamed.contains(QStringLiteral("Command + Shift + 4"))) << streamed.toStdString();
    EXPECT_TRUE(streamed.contains(QStringLiteral("拖动"))) << streamed.toStdString();
    EXPECT_FALSE(streamed.contains(QStringLiteral("复制"))) << streamed.toStdString();
}

// A loopback stand-in for an OpenAI-compatible service.
class FakeCompletions {
public:
    enum class Mode { stream, failing, errorInStream, wholeJson };

    explicit FakeCompletions(Mode mode) : m_mode(mode)
    {
        m_server.route("POST", QStringLiteral("/v1/chat/completions"), 1 << 20,
                       [this](const HttpRequest& request, const std::shared_ptr<HttpResponder>& out) {
                           lastRequest = QJsonDocument::fromJson(request.body).object();
                           lastAuthorization = request.header("authorization").value_or(QByteArray());
                           respond(out);
                       });
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(m_server.port()); }

    QJsonObject lastRequest;
    QByteArray lastAuthorization;

private:
    static QByteArray piece(const QString& text)
    {
        const QJsonObject delta{{QStringLiteral("content"), text}};
        const QJsonObject event{{QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("delta"), delta}}}}};
        return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
    }

    void respond(const std::shared_ptr<HttpResponder>& out)
    {
        switch (m_mode) {
        case Mode::failing:
            out->send(HttpResponse::error(500, QStringLiteral("upstream broke")));
            return;
        case Mode::wholeJson: {
            const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                                      {QStringLiteral("content"), QStringLiteral("整段回答。")}};
            out->send(HttpResponse::json(
                200, {{QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("message"), message}}}}}));
            return;
        }
        case Mode::stream:
        case Mode::errorInStream:
            break;
        }
        out->beginStream(200, {{"Content-Type", "text/event-stream"}});
        out->write(": keep-alive comment\n\n");
        // A line split across two writes must still be read as one.
        const QByteArray first = piece(QStringLiteral("按 Command + C"));
        out->write(first.left(10));
        out->write(first.mid(10));
        if (m_mode == Mode::errorInStream) {
            out->write("data: {\"error\":{\"message\":\"overloaded\"}}\n\n");
        } else {
            out->write(piece(QStringLiteral(" 复制。")));
            out->write("data: [DONE]\n\n");
        }
        out->finish();
    }

    Mode m_mode;
    HttpServer m_server;
};

TEST_P(BackendTest, ChatRelaysTheUpstreamStreamDeltaByDelta)
{
    FakeCompletions upstream(FakeCompletions::Mode::stream);
    ServerHarness& s = start([&](ServerConfig& c) {
        c.chatBaseUrl = QUrl(upstream.baseUrl());
        c.chatApiKey = QStringLiteral("sk-test");
        c.chatModel = QStringLiteral("test-model");
    });
    const QByteArray token = s.signIn(QStringLiteral("ia@example.com"));
    const HttpReply reply =
        s.post(QStringLiteral("/v1/chat/stream"), chatBody(QStringLiteral("用一句话说明 Command + C 的作用。")), token);
    ASSERT_EQ(reply.status, 200) << reply.body.constData();
    const QList<QJsonObject> events = chatEvents(reply.body);
    ASSERT_EQ(events.size(), 3) << reply.body.constData();
    EXPECT_EQ(events[0], QJsonObject({{QStringLiteral("delta"), QStringLiteral("按 Command + C")}}));
    EXPECT_EQ(events[1], QJsonObject({{QStringLiteral("delta"), QStringLiteral(" 复制。")}}));
    EXPECT_EQ(events[2], QJsonObject({{QStringLiteral("done"), true},
                                      {QStringLiteral("answer"), QStringLiteral("按 Command + C 复制。")}}));

    EXPECT_EQ(upstream.lastAuthorization, QByteArray("Bearer sk-test"));
    EXPECT_EQ(upstream.lastRequest.value(QStringLiteral("model")).toString(), QStringLiteral("test-model"));
    EXPECT_TRUE(upstream.lastRequest.value(QStringLiteral("stream")).toBool());
    const QJsonArray sent = upstream.lastRequest.value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].toObject().value(QStringLiteral("content")).toString(),
              QStringLiteral("用一句话说明 Command + C 的作用。"));
}

TEST_P(BackendTest, ChatRelayFailuresReachTheClientAsErrors)
{
    {
        FakeCompletions upstream(FakeCompletions::Mode::failing);
        ServerHarness& s = start([&](ServerConfig& c) { c.chatBaseUrl = QUrl(upstream.baseUrl()); });
        const QByteArray token = s.signIn(QStringLiteral("ja1@example.com"));
        const HttpReply reply = s.post(QStringLiteral("/v1/chat/stream"), chatBody(QStringLiteral("问题")), token);
        EXPECT_EQ(reply.status, 502);
        EXPECT_FALSE(reply.json().value(QStringLiteral("error")).toString().isEmpty());
    }
    {
        FakeCompletions upstream(FakeCompletions::Mode::errorInStream);
        ServerHarness& s = start([&](ServerConfig& c) { c.chatBaseUrl = QUrl(upstream.baseUrl()); });
        const QByteArray token = s.signIn(QStringLiteral("ja2@example.com"));
        const HttpReply reply = s.post(QStringLiteral("/v1/chat/stream"), chatBody(QStringLiteral("问题")), token);
        ASSERT_EQ(reply.status, 200);
        const QList<QJsonObject> events = chatEvents(reply.body);
        ASSERT_EQ(events.size(), 2) << reply.body.constData();
        EXPECT_TRUE(events[0].contains(QStringLiteral("delta")));
        EXPECT_FALSE(events[1].value(QStringLiteral("error")).toString().isEmpty());
    }
    {
        // Nothing listens there any more.
        QString deadUrl;
        {
            FakeCompletions gone(FakeCompletions::Mode::stream);
            deadUrl = gone.baseUrl();
        }
        ServerHarness& s = start([&](ServerConfig& c) { c.chatBaseUrl = QUrl(deadUrl); });
        const QByteArray token = s.signIn(QStringLiteral("ja3@example.com"));
        const HttpReply reply = s.post(QStringLiteral("/v1/chat/stream"), chatBody(QStringLiteral("问题")), token);
        EXPECT_EQ(reply.status, 502);
        EXPECT_TRUE(s.isServing());
    }
}

TEST_P(BackendTest, ChatRelayAcceptsAServiceThatAnswersInOnePiece)
{
    FakeCompletions upstream(FakeCompletions::Mode::wholeJson);
    ServerHarness& s = start([&](ServerConfig& c) { c.chatBaseUrl = QUrl(upstream.baseUrl()); });
    const QByteArray token = s.signIn(QStringLiteral("ka@example.com"));
    const QList<QJsonObject> events =
        chatEvents(s.post(QStringLiteral("/v1/chat/stream"), chatBody(QStringLiteral("问题")), token).body);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[1].value(QStringLiteral("answer")).toString(), QStringLiteral("整段回答。"));
}

TEST_P(BackendTest, DiagnosticsAreStoredOnceEvenWhenSentTwice)
{
    ServerHarness& s = start();
    const auto event = [](const QString& id, const QString& kind) { return diagnosticEvent(id, kind); };
    const QString a = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    const QString b = QStringLiteral("7F9619FF-8B86-D011-B42D-00C04FC964FF");
    const QJsonObject batch{{QStringLiteral("events"),
                             QJsonArray{event(a, QStringLiteral("abnormal_exit")), event(b, QStringLiteral("signal")),
                                        QJsonObject{{QStringLiteral("kind"), QStringLiteral("no id")}}}}};

    const QJsonArray expected{a, b};
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The second upload is what a client sends when the first reply got lost.
        const HttpReply reply = s.post(QStringLiteral("/v1/diagnostics/client-events"), batch);
        ASSERT_EQ(reply.status, 200) << reply.body.constData();
        EXPECT_EQ(reply.json().value(QStringLiteral("accepted")).toInt(), 2);
        EXPECT_EQ(reply.json().value(QStringLiteral("eventIds")).toArray(), expected);
    }
    EXPECT_EQ(countRows(s.server().database(), QStringLiteral("client_events")), 2);

    // Signed in or with a session that has expired meanwhile: the report is kept either way.
    const QByteArray token = s.signIn(QStringLiteral("la@example.com"));
    const QJsonObject signedIn{
        {QStringLiteral("events"), QJsonArray{event(QStringLiteral("C1"), QStringLiteral("x"))}}};
    EXPECT_EQ(s.post(QStringLiteral("/v1/diagnostics/client-events"), signedIn, token).status, 200);
    const QJsonObject stale{{QStringLiteral("events"), QJsonArray{event(QStringLiteral("C2"), QStringLiteral("x"))}}};
    EXPECT_EQ(s.post(QStringLiteral("/v1/diagnostics/client-events"), stale, "expired-token").status, 200);
    auto owner = s.server().database().exec(QStringLiteral("SELECT user_id FROM client_events WHERE event_id = ?"),
                                            {QStringLiteral("C1")});
    ASSERT_TRUE(owner && owner->next());
    EXPECT_FALSE(owner->value(0).toString().isEmpty());
}

TEST_P(BackendTest, DiagnosticsKeepTheGoodEventsOfABatchAndStayWithinTheirQuotasAndRetention)
{
    ServerHarness& s = start([](ServerConfig& c) {
        c.limits.diagnosticsBytesPerInstall = 4096;
        c.limits.diagnosticsBytesPerAddress = 32 * 1024;
    });
    const QString path = QStringLiteral("/v1/diagnostics/client-events");
    const auto batch = [](const QJsonArray& events) { return QJsonObject{{QStringLiteral("events"), events}}; };
    const auto rows = [&] { return countRows(s.server().database(), QStringLiteral("client_events")); };

    // An event without its install: named in the reply, the rest stored.
    QJsonObject orphan = diagnosticEvent(QStringLiteral("B2"), QStringLiteral("crash"));
    orphan.remove(QStringLiteral("installId"));
    QJsonObject sparse = diagnosticEvent(QStringLiteral("B3"), QStringLiteral("crash"));
    sparse.remove(QStringLiteral("kind"));
    sparse.remove(QStringLiteral("message"));
    const HttpReply mixed =
        s.post(path, batch({diagnosticEvent(QStringLiteral("B1"), QStringLiteral("crash")), orphan, sparse}));
    ASSERT_EQ(mixed.status, 200) << mixed.body.constData();
    EXPECT_EQ(mixed.json().value(QStringLiteral("eventIds")).toArray(), (QJsonArray{"B1", "B3"}));
    const QJsonArray rejected = mixed.json().value(QStringLiteral("rejected")).toArray();
    ASSERT_EQ(rejected.size(), 1);
    EXPECT_EQ(rejected[0].toObject().value(QStringLiteral("eventId")).toString(), QStringLiteral("B2"));
    EXPECT_FALSE(rejected[0].toObject().value(QStringLiteral("error")).toString().isEmpty());
    EXPECT_EQ(rows(), 2);

    // One install's day is bounded; another install is not held up by it,
    // and events stored before are still acknowledged.
    const QString long1k(1000, QLatin1Char('x'));
    QJsonArray heavy;
    for (int i = 0; i < 6; ++i)
        heavy.append(
            diagnosticEvent(QStringLiteral("H%1").arg(i), QStringLiteral("log"), QStringLiteral("busy"), long1k));
    const HttpReply bounded = s.post(path, batch(heavy));
    ASSERT_EQ(bounded.status, 200);
    const int kept = bounded.json().value(QStringLiteral("accepted")).toInt();
    EXPECT_GE(kept, 2);
    EXPECT_LT(kept, 4);
    EXPECT_EQ(bounded.json().value(QStringLiteral("rejected")).toArray().size(), 6 - kept);
    const HttpReply again = s.post(
        path, batch({heavy[0], diagnosticEvent(QStringLiteral("Q1"), QStringLiteral("x"), QStringLiteral("quiet"))}));
    EXPECT_EQ(again.json().value(QStringLiteral("eventIds")).toArray(), (QJsonArray{"H0", "Q1"}));

    // The address's day of uploads is bounded before anything is read: about
    // 12 KiB came above, so the second 12 KiB upload passes 32 KiB.
    const QByteArray filler = "{\"events\": [], \"pad\": \"" + QByteArray(12 * 1024, 'p') + "\"}";
    int refusedAt = 0;
    for (int i = 1; i <= 4 && !refusedAt; ++i)
        if (s.request("POST", path, filler).status == 429) refusedAt = i;
    EXPECT_EQ(refusedAt, 2);

    // Kept for the retention period, then forgotten with the other expired records.
    const qint64 before = rows();
    s.advance(29 * 86400);
    s.server().housekeep();
    EXPECT_EQ(rows(), before);
    s.advance(2 * 86400);
    s.server().housekeep();
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(s.request("POST", path, filler).status, 200); // a new day for the address
}

TEST_P(BackendTest, PublishesTheUpdateRecordAndServesItsArchive)
{
    QTemporaryDir releases;
    QByteArray archive;
    for (int i = 0; i < 300000; ++i)
        archive.append(char(i * 7));
    ASSERT_TRUE(TestHelpers::writeFile(releases.filePath(QStringLiteral("voxbee-1.2.4.tar.gz")), archive));
    ASSERT_TRUE(
        TestHelpers::writeFile(releases.filePath(QStringLiteral("latest.json")),
                               R"({"version":"1.2.4","archive":"voxbee-1.2.4.tar.gz","builtAt":"2025-03-01"})"));
    ASSERT_TRUE(TestHelpers::writeFile(releases.filePath(QStringLiteral(".secret")), "x"));
    ServerHarness& s = start([&](ServerConfig& c) { c.releasesDir = releases.path(); });

    const HttpReply latest =
        s.request("GET", QStringLiteral("/v1/app/latest"), {}, {}, {{"Cache-Control", "no-cache"}});
    ASSERT_EQ(latest.status, 200) << latest.body.constData();
    const QJsonObject record = latest.json();
    EXPECT_EQ(record.value(QStringLiteral("version")).toString(), QStringLiteral("1.2.4"));
    EXPECT_EQ(record.value(QStringLiteral("bytes")).toInteger(), archive.size());
    EXPECT_EQ(record.value(QStringLiteral("sha256")).toString(),
              QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(record.value(QStringLiteral("builtAt")).toString(), QStringLiteral("2025-03-01"));

    const HttpReply download = s.get(record.value(QStringLiteral("downloadPath")).toString());
    ASSERT_EQ(download.status, 200);
    EXPECT_EQ(download.body, archive);

    for (const char* path : {"/v1/app/download/..%2Flatest.json", "/v1/app/download/latest.json",
                             "/v1/app/download/.secret", "/v1/app/download/missing.tar.gz"}) {
        EXPECT_EQ(s.get(QString::fromLatin1(path)).status, 404) << path;
    }

    // A record that disagrees with its archive is not published.
    ASSERT_TRUE(TestHelpers::writeFile(releases.filePath(QStringLiteral("latest.json")),
                                       R"({"version":"1.2.4","archive":"voxbee-1.2.4.tar.gz","bytes":12})"));
    EXPECT_EQ(s.get(QStringLiteral("/v1/app/latest")).status, 503);
    ASSERT_TRUE(QFile::remove(releases.filePath(QStringLiteral("latest.json"))));
    EXPECT_EQ(s.get(QStringLiteral("/v1/app/latest")).status, 404);
}

TEST_P(BackendTest, SpeaksTextAsWav)
{
    ServerHarness& s = start();
    const QByteArray token = s.signIn(QStringLiteral("ma@example.com"));
    const HttpReply wav = s.post(QStringLiteral("/v1/tts"),
                                 {{QStringLiteral("text"), QStringLiteral("按 Command 加 C 复制。")},
                                  {QStringLiteral("voice"), QStringLiteral("zh_female_example")}},
                                 token);
    ASSERT_EQ(wav.status, 200) << wav.body.left(200).constData();
    EXPECT_EQ(wav.header("Content-Type"), QByteArray("audio/wav"));
    ASSERT_GT(wav.body.size(), 44 + 4000);
    EXPECT_EQ(wav.body.left(4), QByteArray("RIFF"));
    EXPECT_EQ(wav.body.mid(8, 4), QByteArray("WAVE"));

    EXPECT_EQ(s.post(QStringLiteral("/v1/tts"), {{QStringLiteral("text"), QStringLiteral("  ")}}, token).status, 400);
    EXPECT_EQ(s.post(QStringLiteral("/v1/tts"), {{QStringLiteral("text"), QStringLiteral("你好")}}).status, 401);
}

INSTANTIATE_TEST_SUITE_P(Databases, BackendTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

} // namespace
