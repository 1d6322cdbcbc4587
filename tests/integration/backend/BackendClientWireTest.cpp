// The backend client over the real HTTP transport against a loopback server.
#include "support/LoopbackHttpServer.h"
#include "unit/backend/BackendExpectations.h"

#include "backend/BackendClient.h"
#include "core/AppLog.h"
#include "platform/linux/QtHttpTransport.h"
#include "platform/linux/QtMainQueue.h"
#include "support/TestEnvironment.h"
#include "support/TestHelpers.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using Server = LoopbackHttpServer;
QString q(const char* text)
{
    return QString::fromUtf8(text);
}

struct ChatRecord {
    std::vector<QString> deltas;
    std::optional<Result<QString, BackendError>> finish;
    int finishes = 0;
    bool deltaOnMainThread = true;
};

class BackendClientWireTest : public ::testing::Test {
protected:
    std::shared_ptr<QtHttpTransport> transport = QtHttpTransport::create();
    std::shared_ptr<QtMainQueue> mainQueue = std::make_shared<QtMainQueue>();
    QUrl base;
    std::shared_ptr<BackendClient> client =
        std::make_shared<BackendClient>(transport, mainQueue, [this] { return base; });

    void startChat(ChatRecord& record, const QString& token = QStringLiteral("tok"))
    {
        client->chatStream(
            token, {ChatMessage{QStringLiteral("user"), QStringLiteral("问题")}},
            [&record](const QString& delta) {
                if (QThread::currentThread() != qApp->thread()) record.deltaOnMainThread = false;
                record.deltas.push_back(delta);
            },
            [&record](Result<QString, BackendError> result) {
                record.finish = std::move(result);
                ++record.finishes;
            });
    }

    template <typename T> Result<T, BackendError> await(std::optional<Result<T, BackendError>>& slot, int ms = 10000)
    {
        EXPECT_TRUE(TestHelpers::waitUntil([&] { return slot.has_value(); }, ms));
        if (!slot) return Result<T, BackendError>::failure(BackendError::network(QStringLiteral("test gave up")));
        return *slot;
    }
};

TEST_F(BackendClientWireTest, RetryAfterFormsAndErrorBodiesOnTheWire)
{
    struct Case {
        const char* name;
        QByteArray reply;
        BackendError error;
    };
    const QByteArray envelope = R"({"error":"T","retryAfterSeconds":30})";
    const Case cases[] = {
        {"integer header wins over the body", Server::reply(429, envelope, {{"Retry-After", "12"}}),
         BackendError::server(429, q("T"), 12)},
        {"plus sign", Server::reply(429, {}, {{"Retry-After", "+5"}}),
         BackendError::server(429, q("请求有点频繁，请稍后再试。"), 5)},
        {"HTTP date ignored", Server::reply(429, {}, {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}),
         BackendError::server(429, q("请求有点频繁，请稍后再试。"))},
        {"HTTP date falls back to the body",
         Server::reply(429, envelope, {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}),
         BackendError::server(429, q("T"), 30)},
        {"overflow ignored", Server::reply(429, {}, {{"Retry-After", "123456789012345678901234567890"}}),
         BackendError::server(429, q("请求有点频繁，请稍后再试。"))},
        {"HTML error page",
         Server::reply(502, "<html><body>Bad Gateway</body></html>", {{"Content-Type", "text/html"}}),
         BackendError::server(502, q("请求失败（502）。"))},
        {"plain text error", Server::reply(400, "bad request"), BackendError::server(400, q("请求失败（400）。"))},
        {"empty error body", Server::reply(503), BackendError::server(503, q("服务还没配置好，请稍后再试。"))},
        {"truncated JSON", Server::reply(401, R"({"error":"验证)"),
         BackendError::server(401, q("登录已过期，请重新登录。"))},
    };
    for (const Case& c : cases) {
        Server server([&](const Server::Request&, auto connection) { connection->write(c.reply); });
        base = server.url();
        std::optional<Result<QString, BackendError>> result;
        client->requestCode(q("a@b.cn"), [&](auto r) { result = r; });
        const auto outcome = await(result);
        ASSERT_FALSE(outcome.ok()) << c.name;
        EXPECT_EQ(outcome.error(), c.error) << c.name;
    }
}

TEST_F(BackendClientWireTest, MalformedRepliesAreNeverASuccess)
{
    const std::pair<const char*, QByteArray> replies[] = {
        {"not HTTP at all", "SSH-2.0-OpenSSH_9.2\r\n"},
        {"hung up without a word", ""},
        {"status line only", "HTTP/1.1 200 OK\r\n"},
        {"body shorter than announced",
         "HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\ndata: {\"delta\":\"A\"}\n{\"success\":true}"},
        {"broken chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nZZ\r\ndata: {\"delta\":\"A\"}\n\r\n"},
        {"binary noise", QByteArray("HTTP/1.1 200 OK\r\n\r\n\x00\xff\xfe\x01"
                                    "data:\x00{",
                                    27)},
    };
    for (const auto& [name, raw] : replies) {
        Server server([&](const Server::Request&, auto connection) {
            connection->write(raw);
            connection->close();
        });
        base = server.url();
        std::optional<Result<QString, BackendError>> code;
        client->requestCode(q("a@b.cn"), [&](auto r) { code = r; });
        EXPECT_FALSE(await(code).ok()) << name;

        ChatRecord record;
        startChat(record);
        ASSERT_TRUE(TestHelpers::waitUntil([&] { return record.finishes > 0; }, 10000)) << name;
        EXPECT_FALSE(record.finish->ok()) << name << ": " << record.finish->value().toStdString();
    }
}

TEST_F(BackendClientWireTest, RequestsReachTheServerAsBuilt)
{
    Server server([](const Server::Request&, auto connection) {
        connection->write(
            Server::reply(200, R"({"accessToken":"T9","user":{"id":"1","email":"A@B.cn","createdAt":"x"}})"));
    });
    base = server.url();
    std::optional<Result<BackendSession, BackendError>> session;
    client->verifyCode(q("a@b.cn"), q("123456"), [&](auto r) { session = r; });
    const auto outcome = await(session);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.value(), (BackendSession{q("T9"), q("A@B.cn")}));
    ASSERT_EQ(server.requests.size(), 1);
    const auto& request = server.requests[0];
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.path, QByteArray("/v1/auth/email/verify-code"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    EXPECT_FALSE(request.header("Authorization").has_value());
    EXPECT_EQ(QJsonDocument::fromJson(request.body).object(), (QJsonObject{{"email", "a@b.cn"}, {"code", "123456"}}));
}

TEST_F(BackendClientWireTest, ChatRepliedWith201IsAnError)
{
    Server server([](const Server::Request&, auto connection) {
        connection->write(Server::streamHead(201));
        connection->write("data: {\"delta\":\"A\"}\n\ndata: {\"done\":true}\n\n");
        connection->close();
    });
    base = server.url();
    ChatRecord record;
    startChat(record);
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return record.finishes > 0; }, 10000));
    EXPECT_TRUE(record.deltas.empty());
    ASSERT_FALSE(record.finish->ok());
    EXPECT_EQ(record.finish->error(), BackendError::server(201, q("请求失败（201）。")));
}

TEST_F(BackendClientWireTest, StreamsInPiecesWithNoiseBetweenTheEvents)
{
    struct Case {
        const char* name;
        std::vector<QByteArray> chunks; // written 30 ms apart, then the connection closes
        std::vector<const char*> deltas;
        std::optional<const char*> answer;
        std::optional<BackendError> error;
    };
    const Case cases[] = {
        {"other prefixes, broken JSON and [DONE]",
         {"event: message\nid: 1\n", ": ping\n\ndata: {\"del", "ta\":\"复\"}\n\ndata: {oops\n",
          "retry: 5\ndata: {\"delta\":\"制\"}\n", "data: {\"done\":true}\n", "data: [DONE]\n"},
         {"复", "制"},
         "复制",
         std::nullopt},
        {"ends without done", {"data: {\"delta\":\"A\"}\n", "data: {\"delta\":\"B\"}"}, {"A", "B"}, "AB", std::nullopt},
        {"error event after deltas",
         {"data: {\"delta\":\"A\"}\n", "data: {\"delta\":\"B\"}\n", "data: {\"error\":\"模型超时\"}\n"},
         {"A", "B"},
         std::nullopt,
         BackendError::server(0, q("模型超时"))},
        {"CR and LF split across chunks",
         {"data: {\"delta\":\"A\"}\r", "\ndata: {\"delta\":\"B\"}\r", "\n", "data: {\"done\":true}\r\n"},
         {"A", "B"},
         "AB",
         std::nullopt},
        {"nothing at all", {}, {}, std::nullopt, BackendError::server(0, q("没有收到回答，请再试一次。"))},
    };
    for (const Case& c : cases) {
        Server server([&](const Server::Request&, auto connection) {
            connection->write(Server::streamHead());
            int at = 0;
            for (const QByteArray& chunk : c.chunks)
                connection->writeAfter(at += 30, chunk);
            connection->closeAfter(at + 30);
        });
        base = server.url();
        ChatRecord record;
        startChat(record);
        ASSERT_TRUE(TestHelpers::waitUntil([&] { return record.finishes > 0; }, 10000)) << c.name;
        EXPECT_EQ(record.deltas, texts(c.deltas)) << c.name;
        EXPECT_TRUE(record.deltaOnMainThread) << c.name;
        expectResult(record.finish, c.answer, c.error, c.name);
        // Finished means finished: nothing more arrives.
        TestHelpers::waitUntil([] { return false; }, 100);
        EXPECT_EQ(record.finishes, 1) << c.name;
    }
}

TEST_F(BackendClientWireTest, ASecondChatCancelsTheFirstAndItsConnection)
{
    Server server([](const Server::Request& request, auto connection) {
        connection->write(Server::streamHead());
        if (request.body.contains("first")) {
            connection->write("data: {\"delta\":\"1\"}\n");
            // Keeps going long after the client gave up on it.
            connection->writeAfter(400, "data: {\"delta\":\"late\"}\ndata: {\"done\":true}\n");
            connection->closeAfter(500);
        } else {
            connection->writeAfter(50, "data: {\"delta\":\"2\"}\ndata: {\"done\":true}\n");
            connection->closeAfter(100);
        }
    });
    base = server.url();
    ChatRecord first;
    ChatRecord second;
    client->chatStream(
        q("tok"), {{q("user"), q("first")}}, [&](const QString& d) { first.deltas.push_back(d); },
        [&](auto) { ++first.finishes; });
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return !first.deltas.empty(); }));
    client->chatStream(
        q("tok"), {{q("user"), q("second")}}, [&](const QString& d) { second.deltas.push_back(d); },
        [&](auto r) {
            second.finish = r;
            ++second.finishes;
        });
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return second.finishes > 0; }));
    // The first connection is dropped by the client.
    EXPECT_TRUE(TestHelpers::waitUntil([&] { return server.connections.value(0) && server.connections[0]->closed(); }));
    TestHelpers::waitUntil([] { return false; }, 700);
    EXPECT_EQ(first.deltas, std::vector<QString>{q("1")});
    EXPECT_EQ(first.finishes, 0);
    EXPECT_EQ(second.finish->value(), q("2"));
}

TEST_F(BackendClientWireTest, ACancelledStreamNeverFinishes)
{
    Server server([](const Server::Request&, auto connection) {
        connection->write(Server::streamHead());
        connection->write("data: {\"delta\":\"A\"}\n");
        connection->writeAfter(200, "data: {\"delta\":\"B\"}\ndata: {\"done\":true}\n");
        connection->closeAfter(250);
    });
    base = server.url();
    ChatRecord record;
    startChat(record);
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return !record.deltas.empty(); }));
    client->cancelChatStream();
    TestHelpers::waitUntil([] { return false; }, 500);
    EXPECT_EQ(record.deltas, std::vector<QString>{q("A")});
    EXPECT_EQ(record.finishes, 0);
}

TEST_F(BackendClientWireTest, LogoutCompletesWithTheServerGone)
{
    quint16 port = 0;
    {
        Server gone([](const Server::Request&, auto) {});
        port = gone.port();
    }
    base = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    bool done = false;
    client->logout(q("tok"), [&] { done = true; });
    EXPECT_TRUE(TestHelpers::waitUntil([&] { return done; }, 10000));

    // A server that accepts and then hangs up without a reply.
    Server rude([](const Server::Request&, auto connection) { connection->close(); });
    base = rude.url();
    done = false;
    client->logout(q("tok"), [&] { done = true; });
    EXPECT_TRUE(TestHelpers::waitUntil([&] { return done; }, 10000));

    std::optional<Result<QByteArray, BackendError>> audio;
    client->synthesize(q("tok"), q("你好"), q("v"), [&](auto r) { audio = r; });
    const auto outcome = await(audio);
    ASSERT_FALSE(outcome.ok());
    EXPECT_TRUE(outcome.error().is(BackendError::Kind::network));
}

TEST_F(BackendClientWireTest, ACancelledSynthesisCompletesAsCancelled)
{
    Server server(
        [](const Server::Request&, auto connection) { connection->writeAfter(2000, Server::reply(200, "audio")); });
    base = server.url();
    std::optional<Result<QByteArray, BackendError>> audio;
    client->synthesize(q("tok"), q("你好"), q("v"), [&](auto r) { audio = r; });
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return !server.requests.isEmpty(); }));
    client->cancelSynthesis();
    const auto outcome = await(audio, 1500);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), BackendError::network(q("已取消")));
}

TEST_F(BackendClientWireTest, TheTokenNeverReachesTheLog)
{
    const QString logPath = TestEnvironment::home() + QStringLiteral("/token-check.log");
    AppLog::setMirrorToStandardError(false);
    AppLog::setLogFilePath(logPath);
    const QByteArray token = "secret-token-5f1c9e";
    Server server([&](const Server::Request& request, auto connection) {
        if (request.path.endsWith("verify-code")) {
            connection->write(
                Server::reply(200, "{\"accessToken\":\"" + token +
                                       "\",\"user\":{\"id\":\"1\",\"email\":\"a@b.cn\",\"createdAt\":\"x\"}}"));
        } else if (request.path.endsWith("chat/stream")) {
            connection->write(Server::streamHead());
            connection->write("data: {\"delta\":\"好\"}\ndata: {\"done\":true}\n");
            connection->close();
        } else {
            connection->write(Server::reply(request.header("Authorization") == "Bearer " + token ? 200 : 401, "{}"));
        }
    });
    base = server.url();
    AppLog::log(QStringLiteral("登录开始"));

    std::optional<Result<BackendSession, BackendError>> session;
    client->verifyCode(q("a@b.cn"), q("123456"), [&](auto r) { session = r; });
    ASSERT_TRUE(await(session).ok());
    ChatRecord record;
    startChat(record, session->value().token);
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return record.finishes > 0; }));
    bool loggedOut = false;
    client->logout(session->value().token, [&] { loggedOut = true; });
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return loggedOut; }));
    AppLog::log(QStringLiteral("登录结束"));

    // The token did travel, so a leak would have had the chance to happen.
    EXPECT_EQ(server.requests.last().header("Authorization"), "Bearer " + token);
    const QByteArray log = TestHelpers::readFile(logPath);
    EXPECT_TRUE(log.contains(QStringLiteral("登录结束").toUtf8()));
    EXPECT_FALSE(log.contains(token)) << log.toStdString();
    AppLog::setLogFilePath(QString());
}

} // namespace
