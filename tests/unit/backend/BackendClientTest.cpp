#include "BackendExpectations.h"

#include "backend/BackendClient.h"
#include "platform/testing/FakeHttpTransport.h"
#include "platform/testing/VirtualClock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

QString q(const char* text)
{
    return QString::fromUtf8(text);
}

template <typename T> struct Captured {
    std::optional<Result<T, BackendError>> result;
    int calls = 0;
    BackendClient::Completion<T> completion()
    {
        return [this](Result<T, BackendError> r) {
            result = std::move(r);
            ++calls;
        };
    }
};

struct ChatRecord {
    std::vector<QString> deltas;
    std::optional<Result<QString, BackendError>> finish;
    int finishes = 0;
};

class BackendClientTest : public ::testing::Test {
protected:
    std::shared_ptr<VirtualClock> clock = VirtualClock::create();
    std::shared_ptr<FakeHttpTransport> transport = std::make_shared<FakeHttpTransport>();
    QUrl base{QStringLiteral("https://api.example.cn/prefix/")};
    std::shared_ptr<BackendClient> client =
        std::make_shared<BackendClient>(transport, clock->mainQueue(), [this] { return base; });

    std::shared_ptr<FakeHttpTransport::Exchange> startChat(ChatRecord& record,
                                                           const QString& token = QStringLiteral("tok"))
    {
        client->chatStream(
            token,
            {ChatMessage{QStringLiteral("system"), QStringLiteral("规则")},
             ChatMessage{QStringLiteral("user"), QStringLiteral("问题")}},
            [&record](const QString& delta) { record.deltas.push_back(delta); },
            [&record](Result<QString, BackendError> result) {
                record.finish = std::move(result);
                ++record.finishes;
            });
        return transport->latest();
    }
};

QJsonObject jsonOf(const std::optional<QByteArray>& body)
{
    return body ? QJsonDocument::fromJson(*body).object() : QJsonObject();
}

TEST_F(BackendClientTest, EveryCallBuildsItsRequestTheSameWay)
{
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* method;
        const char* path;
        std::optional<const char*> authorization;
        QJsonObject body;
        double timeout;
    };
    const Case cases[] = {
        {"request-code",
         [&] { client->requestCode(q("a@b.cn"), [](auto) {}); },
         "POST",
         "/prefix/v1/auth/email/request-code",
         std::nullopt,
         {{"email", "a@b.cn"}},
         20},
        {"verify-code",
         [&] { client->verifyCode(q("a@b.cn"), q("123456"), [](auto) {}); },
         "POST",
         "/prefix/v1/auth/email/verify-code",
         std::nullopt,
         {{"email", "a@b.cn"}, {"code", "123456"}},
         20},
        {"logout", [&] { client->logout(q("tok")); }, "POST", "/prefix/v1/auth/logout", "Bearer tok", {}, 20},
        {"logout with an empty token",
         [&] { client->logout(QString()); },
         "POST",
         "/prefix/v1/auth/logout",
         "Bearer ",
         {},
         20},
        {"tts",
         [&] { client->synthesize(q("tok"), q("你好"), q("zh_voice"), [](auto) {}); },
         "POST",
         "/prefix/v1/tts",
         "Bearer tok",
         {{"text", "你好"}, {"voice", "zh_voice"}},
         60},
        {"chat",
         [&] {
             client->chatStream(q("tok"), {{q("user"), q("问")}}, {}, [](auto) {});
         },
         "POST",
         "/prefix/v1/chat/stream",
         "Bearer tok",
         {{"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", "问"}}}}},
         60},
    };
    for (const Case& c : cases) {
        c.call();
        const HttpRequest& request = transport->latest()->request;
        EXPECT_EQ(request.method, QByteArray(c.method)) << c.name;
        EXPECT_EQ(request.url.toString(), q("https://api.example.cn") + q(c.path)) << c.name;
        EXPECT_EQ(request.header("content-type"), QByteArray("application/json")) << c.name;
        EXPECT_EQ(request.header("Authorization"),
                  c.authorization ? std::optional(QByteArray(*c.authorization)) : std::nullopt)
            << c.name;
        ASSERT_TRUE(request.body.has_value()) << c.name;
        EXPECT_EQ(jsonOf(request.body), c.body) << c.name;
        // Compact JSON: no spaces after separators.
        EXPECT_FALSE(request.body->contains(": ") || request.body->contains(", ")) << c.name;
        EXPECT_EQ(request.timeoutSeconds, c.timeout) << c.name;
    }
    EXPECT_EQ(*transport->latest("/v1/auth/logout")->request.body, QByteArray("{}"));

    client->healthReady([](auto) {});
    EXPECT_EQ(transport->latest()->request.method, QByteArray("GET"));
    EXPECT_FALSE(transport->latest()->request.body.has_value());
    EXPECT_FALSE(transport->latest()->request.header("Authorization").has_value());
}

TEST_F(BackendClientTest, TheBaseURLIsAskedAgainForEveryRequest)
{
    client->logout(q("t"));
    base = QUrl(QStringLiteral("http://127.0.0.1:9999"));
    client->logout(q("t"));
    EXPECT_EQ(transport->exchanges[0]->request.url.host(), q("api.example.cn"));
    EXPECT_EQ(transport->exchanges[1]->request.url.toString(), q("http://127.0.0.1:9999/v1/auth/logout"));
}

TEST_F(BackendClientTest, SecretsNeverGoOutInClearTextToAnotherMachine)
{
    struct Case {
        const char* base;
        bool sent;
    };
    const Case cases[] = {
        {"https://api.example.cn", true},    {"http://127.0.0.1:8080", true},     {"http://127.3.4.5", true},
        {"http://localhost:8080", true},     {"http://[::1]:8080", true},         {"http://api.example.cn", false},
        {"http://192.168.1.20:8080", false}, {"http://127.0.0.1.evil.cn", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        base = QUrl(QString::fromLatin1(c.base));
        const size_t before = transport->exchanges.size();
        std::optional<Result<QString, BackendError>> code;
        ChatRecord chat;
        client->requestCode(q("a@b.cn"), [&](Result<QString, BackendError> r) { code = std::move(r); });
        startChat(chat);
        clock->runPending();
        EXPECT_EQ(transport->exchanges.size() - before, c.sent ? 2u : 0u);
        if (c.sent) continue;
        ASSERT_TRUE(code && chat.finish);
        for (const BackendError& error : {code->error(), chat.finish->error()}) {
            EXPECT_TRUE(error.is(BackendError::Kind::insecureAddress));
            EXPECT_TRUE(error.userMessage(BackendOperation::login).contains(QStringLiteral("https")));
        }
    }
    // What carries no secret may still go anywhere.
    base = QUrl(QStringLiteral("http://api.example.cn"));
    client->healthReady([](auto) {});
    EXPECT_EQ(transport->latest()->request.url.host(), q("api.example.cn"));
}

TEST_F(BackendClientTest, ChatSendsTheMessagesInOrder)
{
    ChatRecord record;
    const auto exchange = startChat(record);
    const QJsonArray messages = jsonOf(exchange->request.body).value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject().value(QStringLiteral("role")).toString(), q("system"));
    EXPECT_EQ(messages[1].toObject().value(QStringLiteral("content")).toString(), q("问题"));
}

TEST_F(BackendClientTest, RequestCodeReplies)
{
    struct Case {
        const char* name;
        std::function<void(FakeHttpTransport::Exchange&)> reply;
        std::optional<const char*> text; // success text
        std::optional<BackendError> error;
    };
    const Case cases[] = {
        {"dev code", [](auto& e) { e.respond(200, R"({"success":true,"expiresInSeconds":600,"devCode":"123456"})"); },
         "验证码已发送（开发环境：123456）", std::nullopt},
        {"mail", [](auto& e) { e.respond(200, R"({"success":true})"); }, "验证码已发送，请查收邮箱。", std::nullopt},
        {"201 is a success", [](auto& e) { e.respond(201, "{}"); }, "验证码已发送，请查收邮箱。", std::nullopt},
        {"null dev code", [](auto& e) { e.respond(200, R"({"devCode":null})"); }, "验证码已发送，请查收邮箱。",
         std::nullopt},
        {"not JSON", [](auto& e) { e.respond(200, "OK"); }, std::nullopt, BackendError::invalidResponse()},
        {"empty body", [](auto& e) { e.respond(200, ""); }, std::nullopt, BackendError::invalidResponse()},
        {"dev code of a wrong type", [](auto& e) { e.respond(200, R"({"devCode":123456})"); }, std::nullopt,
         BackendError::invalidResponse()},
        {"success of a wrong type", [](auto& e) { e.respond(200, R"({"success":"yes"})"); }, std::nullopt,
         BackendError::invalidResponse()},
        {"rate limited",
         [](auto& e) {
             e.respond(429, R"({"error":"太频繁"})", {{"Retry-After", "12"}});
         },
         std::nullopt, BackendError::server(429, q("太频繁"), 12)},
        {"not HTTP", [](auto& e) { e.respond(0, "{}"); }, std::nullopt, BackendError::invalidResponse()},
        {"3xx that was not followed", [](auto& e) { e.respond(304, ""); }, std::nullopt,
         BackendError::server(304, q("请求失败（304）。"))},
        {"offline", [](auto& e) { e.fail(HttpTransportError::notConnected()); }, std::nullopt,
         BackendError::network(q("似乎已断开与互联网的连接。"))},
    };
    for (const Case& c : cases) {
        Captured<QString> captured;
        client->requestCode(q("a@b.cn"), captured.completion());
        c.reply(*transport->latest());
        EXPECT_EQ(captured.calls, 0) << "before the main queue ran: " << c.name;
        clock->runPending();
        ASSERT_EQ(captured.calls, 1) << c.name;
        expectResult(captured.result, c.text, c.error, c.name);
    }
}

TEST_F(BackendClientTest, VerifyCodeReplies)
{
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        std::optional<BackendSession> session;
        std::optional<BackendError> error;
    };
    const Case cases[] = {
        {"the e-mail as the backend spells it", 200,
         R"({"accessToken":"T1","user":{"id":"u","email":"A@B.cn","createdAt":"2026-01-01T00:00:00Z"},"extra":1})",
         BackendSession{q("T1"), q("A@B.cn")}, std::nullopt},
        {"user without e-mail", 200, R"({"accessToken":"T1","user":{"id":"u","createdAt":"x"}})", std::nullopt,
         BackendError::invalidResponse()},
        {"user without id", 200, R"({"accessToken":"T1","user":{"email":"a","createdAt":"x"}})", std::nullopt,
         BackendError::invalidResponse()},
        {"no user", 200, R"({"accessToken":"T1"})", std::nullopt, BackendError::invalidResponse()},
        {"token not a string", 200, R"({"accessToken":5,"user":{"id":"u","email":"a","createdAt":"x"}})", std::nullopt,
         BackendError::invalidResponse()},
        {"null token", 200, R"({"accessToken":null,"user":{"id":"u","email":"a","createdAt":"x"}})", std::nullopt,
         BackendError::invalidResponse()},
        {"wrong code", 401, R"({"error":"验证码不正确"})", std::nullopt, BackendError::server(401, q("验证码不正确"))},
    };
    for (const Case& c : cases) {
        Captured<BackendSession> captured;
        client->verifyCode(q("a@b.cn"), q("123456"), captured.completion());
        transport->latest()->respond(c.status, c.body);
        clock->runPending();
        ASSERT_EQ(captured.calls, 1) << c.name;
        expectResult(captured.result, c.session, c.error, c.name);
    }
}

TEST_F(BackendClientTest, LogoutCompletesWhateverHappens)
{
    const std::function<void(FakeHttpTransport::Exchange&)> outcomes[] = {
        [](auto& e) { e.respond(200, "{}"); },
        [](auto& e) { e.respond(500, "oops"); },
        [](auto& e) { e.fail(HttpTransportError::other(q("Connection refused"))); },
        [](auto& e) { e.fail(HttpTransportError::timedOut()); },
    };
    for (const auto& outcome : outcomes) {
        int completions = 0;
        client->logout(q("tok"), [&] { ++completions; });
        outcome(*transport->latest());
        clock->runPending();
        EXPECT_EQ(completions, 1);
    }
    client->logout(q("tok")); // without a completion
    transport->latest()->respond(200);
    clock->runPending();
}

TEST_F(BackendClientTest, SynthesisSucceedsWithTheBodyAndCancelsAsANetworkError)
{
    Captured<QByteArray> audio;
    client->synthesize(q("tok"), q("你好"), q("v"), audio.completion());
    transport->latest()->respond(200, QByteArray("\xff\xf3 mp3", 7));
    clock->runPending();
    ASSERT_TRUE(audio.result->ok());
    EXPECT_EQ(audio.result->value(), QByteArray("\xff\xf3 mp3", 7));

    // A second synthesis replaces the first without cancelling it.
    Captured<QByteArray> first;
    Captured<QByteArray> second;
    client->synthesize(q("tok"), q("一"), q("v"), first.completion());
    const auto firstExchange = transport->latest();
    client->synthesize(q("tok"), q("二"), q("v"), second.completion());
    EXPECT_FALSE(firstExchange->cancelled);

    client->cancelSynthesis();
    clock->runPending();
    EXPECT_EQ(second.calls, 1);
    ASSERT_FALSE(second.result->ok());
    EXPECT_EQ(second.result->error(), BackendError::network(q("已取消")));
    EXPECT_EQ(second.result->error().userMessage(BackendOperation::voice), q("网络似乎不可用，请检查网络后重试。"));

    firstExchange->respond(503, "");
    clock->runPending();
    ASSERT_EQ(first.calls, 1);
    EXPECT_EQ(first.result->error(), BackendError::server(503, q("服务还没配置好，请稍后再试。")));
}

TEST_F(BackendClientTest, StreamScripts)
{
    const QString noAnswer = q("没有收到回答，请再试一次。");
    struct Case {
        const char* name;
        QByteArray body;
        bool ends; // the server closes the stream after the body
        std::vector<const char*> deltas;
        std::optional<const char*> answer;
        std::optional<BackendError> error;
    };
    const Case cases[] = {
        {"delta then done", "data: {\"delta\":\"A\"}\n\ndata: {\"done\":true}\n\n", false, {"A"}, "A", std::nullopt},
        {"the final answer replaces the deltas",
         "data: {\"delta\":\"A\"}\ndata: {\"done\":true,\"answer\":\"Final\"}\n",
         false,
         {"A"},
         "Final",
         std::nullopt},
        {"done without answer keeps the deltas",
         "data: {\"delta\":\"A\"}\ndata: {\"delta\":\"B\"}\ndata: {\"done\":true}\n",
         false,
         {"A", "B"},
         "AB",
         std::nullopt},
        {"delta and done in one event", "data: {\"delta\":\"A\",\"done\":true}\n", false, {"A"}, "A", std::nullopt},
        {"error after deltas",
         "data: {\"delta\":\"A\"}\ndata: {\"delta\":\"B\"}\ndata: {\"error\":\"模型出错\"}\n",
         false,
         {"A", "B"},
         std::nullopt,
         BackendError::server(0, q("模型出错"))},
        {"error wins over done",
         "data: {\"error\":\"E\",\"done\":true,\"answer\":\"X\"}\n",
         false,
         {},
         std::nullopt,
         BackendError::server(0, q("E"))},
        {"end of stream without done",
         "data: {\"delta\":\"A\"}\ndata: {\"delta\":\"B\"}",
         true,
         {"A", "B"},
         "AB",
         std::nullopt},
        {"end of stream without anything", "", true, {}, std::nullopt, BackendError::server(0, noAnswer)},
        {"done without anything",
         "data: {\"done\":true}\n",
         false,
         {},
         std::nullopt,
         BackendError::server(0, noAnswer)},
        {"done with an empty answer discards the deltas",
         "data: {\"delta\":\"A\"}\ndata: {\"done\":true,\"answer\":\"\"}\n",
         false,
         {"A"},
         std::nullopt,
         BackendError::server(0, noAnswer)},
        {"other lines are skipped",
         "event: message\nid: 7\n: keep-alive comment\n\nretry: 100\ndata: {\"delta\":\"A\"}\ndata: [DONE]\n"
         "data: {broken\ndata: {\"delta\":5}\nData: {\"delta\":\"upper\"}\n data: {\"delta\":\"indented\"}\n"
         "data: \"just a string\"\ndata: {\"delta\":\"\xff\"}\ndata:\t{\"delta\":\"B\"}\t \n",
         true,
         {"A", "B"},
         "AB",
         std::nullopt},
        {"done false goes on",
         "data: {\"delta\":\"A\",\"done\":false}\ndata:{\"delta\":\"B\",\"done\":null}\n",
         true,
         {"A", "B"},
         "AB",
         std::nullopt},
        {"nothing after done is read",
         "data: {\"done\":true,\"answer\":\"X\"}\ndata: {\"delta\":\"late\"}\n",
         true,
         {},
         "X",
         std::nullopt},
        {"CR and CRLF ends",
         "data: {\"delta\":\"A\"}\rdata: {\"delta\":\"B\"}\r\ndata: {\"done\":true}\r",
         false,
         {"A", "B"},
         "AB",
         std::nullopt},
        {"empty deltas still count as deltas",
         "data: {\"delta\":\"\"}\ndata: {\"delta\":\"A\"}\n",
         true,
         {"", "A"},
         "A",
         std::nullopt},
    };
    for (const Case& c : cases) {
        ChatRecord record;
        const auto exchange = startChat(record);
        exchange->respondHead(200);
        exchange->sendBody(c.body);
        if (c.ends) exchange->endBody();
        clock->runPending();
        EXPECT_EQ(record.deltas, texts(c.deltas)) << c.name;
        ASSERT_EQ(record.finishes, 1) << c.name;
        expectResult(record.finish, c.answer, c.error, c.name);
        if (!c.answer) {
            EXPECT_EQ(record.finish->error().userMessage(BackendOperation::chat), q("回答没有生成完整，请再试一次。"))
                << c.name;
        }
    }
}

TEST_F(BackendClientTest, ChatFailures)
{
    struct Case {
        const char* name;
        std::function<void(FakeHttpTransport::Exchange&)> script;
        std::vector<const char*> deltas;
        BackendError error;
    };
    const Case cases[] = {
        {"201 is an error reply",
         [](auto& e) {
             e.respondHead(201);
             e.sendBody("data: {\"delta\":\"A\"}\n");
             e.endBody();
         },
         {},
         BackendError::server(201, q("请求失败（201）。"))},
        {"expired session",
         [](auto& e) {
             e.respondHead(401);
             e.sendBody(R"({"error":"请重新登录"})");
             e.endBody();
         },
         {},
         BackendError::server(401, q("请重新登录"))},
        {"rate limited with the header",
         [](auto& e) {
             e.respondHead(429, {{"Retry-After", "9"}});
             e.sendBody(R"({"retryAfterSeconds":30})");
             e.endBody();
         },
         {},
         BackendError::server(429, q("请求有点频繁，请稍后再试。"), 9)},
        {"error body cut off",
         [](auto& e) {
             e.respondHead(500);
             e.failBody(HttpTransportError::other(q("Connection reset")));
         },
         {},
         BackendError::network(q("Connection reset"))},
        {"not HTTP", [](auto& e) { e.respondHead(0); }, {}, BackendError::invalidResponse()},
        {"offline before the reply",
         [](auto& e) { e.fail(HttpTransportError::notConnected()); },
         {},
         BackendError::network(q("似乎已断开与互联网的连接。"))},
        {"broken after deltas",
         [](auto& e) {
             e.respondHead(200);
             e.sendBody("data: {\"delta\":\"A\"}\n");
             e.failBody(HttpTransportError::timedOut());
         },
         {"A"},
         BackendError::network(q("请求超时。"))},
    };
    for (const Case& c : cases) {
        ChatRecord record;
        const auto exchange = startChat(record);
        c.script(*exchange);
        clock->runPending();
        EXPECT_EQ(record.deltas, texts(c.deltas)) << c.name;
        ASSERT_EQ(record.finishes, 1) << c.name;
        expectResult(record.finish, std::optional<QString>(), std::optional(c.error), c.name);
    }
}

TEST_F(BackendClientTest, TheNextLineIsReadOnlyAfterTheDeltaWasHandled)
{
    std::shared_ptr<FakeHttpTransport::Exchange> exchange;
    std::vector<std::pair<int, bool>> seen; // lines read, read pending, at each delta
    client->chatStream(
        q("tok"), {},
        [&](const QString&) {
            seen.push_back({exchange->linesRead, exchange->readPending()});
        },
        [](auto) {});
    exchange = transport->latest();
    exchange->respondHead(200);
    // Everything is there at once; the client must still take it line by line.
    exchange->sendBody("data: {\"delta\":\"1\"}\n: comment\ndata: {\"delta\":\"2\"}\ndata: {\"delta\":\"3\"}\n");
    exchange->endBody();
    clock->runPending();
    const std::vector<std::pair<int, bool>> expected = {{1, false}, {3, false}, {4, false}};
    EXPECT_EQ(seen, expected);
}

TEST_F(BackendClientTest, ASecondChatCancelsTheFirst)
{
    ChatRecord first;
    ChatRecord second;
    const auto firstExchange = startChat(first);
    firstExchange->respondHead(200);
    firstExchange->sendBody("data: {\"delta\":\"A\"}\n");
    clock->runPending();
    const auto secondExchange = startChat(second);
    EXPECT_TRUE(firstExchange->cancelled);
    // Whatever the first server still sends is never seen.
    firstExchange->sendBody("data: {\"delta\":\"late\"}\ndata: {\"done\":true}\n");
    secondExchange->respondHead(200);
    secondExchange->sendBody("data: {\"delta\":\"B\"}\ndata: {\"done\":true}\n");
    clock->runPending();
    EXPECT_EQ(first.deltas, std::vector<QString>{q("A")});
    EXPECT_EQ(first.finishes, 0);
    EXPECT_EQ(second.finishes, 1);
    EXPECT_EQ(second.finish->value(), q("B"));
}

TEST_F(BackendClientTest, CancelledChatsNeverFinish)
{
    struct Case {
        const char* name;
        std::function<void(ChatRecord&, std::shared_ptr<FakeHttpTransport::Exchange>&)> act;
    };
    std::shared_ptr<BackendClient>* clientRef = &client;
    const Case cases[] = {
        {"cancelled before the reply",
         [&](ChatRecord&, auto& exchange) {
             client->cancelChatStream();
             exchange->respondHead(200);
             exchange->sendBody("data: {\"delta\":\"A\"}\ndata: {\"done\":true}\n");
         }},
        {"cancelled while the reply is on its way",
         [&](ChatRecord&, auto& exchange) {
             exchange->respondHead(200);
             exchange->sendBody("data: {\"delta\":\"A\"}\ndata: {\"done\":true}\n");
             client->cancelChatStream();
         }},
        {"cancelled by the client's owner going away",
         [clientRef](ChatRecord&, auto& exchange) {
             clientRef->reset();
             exchange->respondHead(200);
             exchange->sendBody("data: {\"delta\":\"A\"}\ndata: {\"done\":true}\n");
         }},
        {"error reply cancelled while its body is read",
         [&](ChatRecord&, auto& exchange) {
             exchange->respondHead(500);
             clock->runPending();
             client->cancelChatStream();
             exchange->sendBody("{}");
             exchange->endBody();
         }},
    };
    for (const Case& c : cases) {
        client = std::make_shared<BackendClient>(transport, clock->mainQueue(), [this] { return base; });
        ChatRecord record;
        auto exchange = startChat(record);
        c.act(record, exchange);
        clock->runPending();
        EXPECT_TRUE(record.deltas.empty()) << c.name;
        EXPECT_EQ(record.finishes, 0) << c.name;
        EXPECT_TRUE(exchange->cancelled) << c.name;
    }
}

TEST_F(BackendClientTest, TheDeltaReceiverMayCancelOrRestartTheChat)
{
    // Cancelling from inside a delta stops the chat at that delta.
    ChatRecord record;
    client->chatStream(
        q("tok"), {},
        [&](const QString& delta) {
            record.deltas.push_back(delta);
            client->cancelChatStream();
        },
        [&](auto) { ++record.finishes; });
    auto exchange = transport->latest();
    exchange->respondHead(200);
    exchange->sendBody("data: {\"delta\":\"A\",\"done\":true}\ndata: {\"delta\":\"B\"}\n");
    clock->runPending();
    EXPECT_EQ(record.deltas, std::vector<QString>{q("A")});
    EXPECT_EQ(record.finishes, 0);

    // Starting a new chat from inside a delta: only the new one finishes.
    ChatRecord outer;
    ChatRecord inner;
    client->chatStream(
        q("tok"), {},
        [&](const QString& delta) {
            outer.deltas.push_back(delta);
            startChat(inner);
        },
        [&](auto) { ++outer.finishes; });
    exchange = transport->latest();
    exchange->respondHead(200);
    exchange->sendBody("data: {\"delta\":\"A\",\"done\":true}\n");
    clock->runPending();
    const auto innerExchange = transport->latest();
    ASSERT_NE(innerExchange, exchange);
    innerExchange->respondHead(200);
    innerExchange->sendBody("data: {\"done\":true,\"answer\":\"inner\"}\n");
    clock->runPending();
    EXPECT_EQ(outer.finishes, 0);
    ASSERT_EQ(inner.finishes, 1);
    EXPECT_EQ(inner.finish->value(), q("inner"));
}

TEST_F(BackendClientTest, DeltasArriveOnlyThroughTheMainQueue)
{
    ChatRecord record;
    const auto exchange = startChat(record);
    exchange->respondHead(200);
    exchange->sendBody("data: {\"delta\":\"A\"}\ndata: {\"done\":true}\n");
    EXPECT_TRUE(record.deltas.empty());
    EXPECT_EQ(record.finishes, 0);
    clock->runPending();
    EXPECT_EQ(record.finishes, 1);
}

} // namespace
