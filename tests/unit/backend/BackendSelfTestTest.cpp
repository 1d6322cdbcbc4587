#include "backend/BackendSelfTest.h"
#include "platform/testing/FakeHttpTransport.h"
#include "platform/testing/VirtualClock.h"

#include <QHash>

#include <gtest/gtest.h>

namespace {

QString q(const char* text)
{
    return QString::fromUtf8(text);
}

// Plays a backend on the fake transport: each request is answered from a
// table by path as soon as it is made.
class SelfTestHarness {
public:
    std::shared_ptr<VirtualClock> clock = VirtualClock::create();
    std::shared_ptr<FakeHttpTransport> transport = std::make_shared<FakeHttpTransport>();
    QHash<QString, QString> variables;
    QStringList lines;
    QList<BackendSelfTest::Check> extra;
    // path -> answer for the request
    std::function<void(FakeHttpTransport::Exchange&)> backend;

    bool run()
    {
        BackendSelfTest::Environment env;
        env.transport = transport;
        env.mainQueue = clock->mainQueue();
        env.variable = [this](const QString& name) -> std::optional<QString> {
            if (!variables.contains(name)) return std::nullopt;
            return variables.value(name);
        };
        env.waitUntil = [this](const std::function<bool()>& done) {
            for (int i = 0; i < 100 && !done(); ++i) {
                for (const auto& exchange : transport->exchanges) {
                    if (!exchange->completed && backend) backend(*exchange);
                }
                clock->advance(0.1);
            }
            return done();
        };
        env.print = [this](const QString& line) { lines.append(line); };
        env.defaultBaseURL = QUrl(QStringLiteral("https://api.example.cn"));
        env.extraChecks = extra;
        return BackendSelfTest(env).runAll();
    }
};

// A backend that knows one token.
void healthyBackend(FakeHttpTransport::Exchange& exchange)
{
    const QString path = exchange.request.url.path();
    const auto authorization = exchange.request.header("Authorization");
    if (path == QLatin1String("/health/ready")) {
        exchange.respond(200, R"({"status":"ready"})");
    } else if (path == QLatin1String("/v1/me")) {
        if (authorization == QByteArray("Bearer good")) {
            exchange.respond(200, R"({"id":"u"})");
        } else {
            exchange.respond(401, R"({"error":"unauthorized"})");
        }
    } else if (path == QLatin1String("/v1/auth/email/request-code")) {
        exchange.respond(200, R"({"success":true,"devCode":"123456"})");
    } else if (path == QLatin1String("/v1/auth/email/verify-code")) {
        exchange.respond(200, R"({"accessToken":"good","user":{"id":"u","email":"a@b.cn","createdAt":"x"}})");
    } else if (path == QLatin1String("/v1/chat/stream")) {
        exchange.respondHead(200);
        exchange.sendBody("data: {\"delta\":\"复制\"}\ndata: {\"done\":true}\n");
    } else if (path == QLatin1String("/v1/tts")) {
        exchange.respond(200, QByteArray(1234, 'x'));
    } else {
        exchange.respond(404);
    }
}

TEST(BackendSelfTestTest, AddressRules)
{
    struct Case {
        const char* name;
        std::optional<const char*> baseURL;
        std::optional<const char*> allowHTTP;
        const char* line;
    };
    const Case cases[] = {
        {"https", "https://api.example.cn", std::nullopt, "通过：后台地址使用 HTTPS"},
        {"default is used without a host", "not a url", std::nullopt, "通过：后台地址使用 HTTPS"},
        {"local http allowed", "http://127.0.0.1:8080", "1", "通过：本地开发允许使用 HTTP"},
        {"localhost allowed", "http://localhost:8080", "1", "通过：本地开发允许使用 HTTP"},
        {"ipv6 loopback allowed", "http://[::1]:8080", "1", "通过：本地开发允许使用 HTTP"},
        {"local http without the switch", "http://127.0.0.1:8080", std::nullopt, "失败：公网自检必须使用 HTTPS"},
        {"switch not exactly 1", "http://127.0.0.1:8080", "yes", "失败：公网自检必须使用 HTTPS"},
        {"public http", "http://api.example.cn", "1", "失败：公网自检必须使用 HTTPS"},
    };
    for (const Case& c : cases) {
        SelfTestHarness harness;
        harness.backend = healthyBackend;
        harness.variables.insert(q("VOXBEE_SELF_TEST_TOKEN"), q("good"));
        if (c.baseURL) harness.variables.insert(q("VOXBEE_SELF_TEST_BASE_URL"), q(*c.baseURL));
        if (c.allowHTTP) harness.variables.insert(q("VOXBEE_SELF_TEST_ALLOW_HTTP"), q(*c.allowHTTP));
        const bool passed = harness.run();
        const bool expectPass = QString::fromUtf8(c.line).startsWith(q("通过"));
        EXPECT_EQ(passed, expectPass) << c.name;
        EXPECT_TRUE(std::any_of(harness.lines.begin(), harness.lines.end(),
                                [&](const QString& line) { return line.startsWith(q(c.line)); }))
            << c.name << "\n"
            << harness.lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(harness.lines.last(), expectPass ? q("前后端自检全部通过") : q("前后端自检失败")) << c.name;
    }
}

TEST(BackendSelfTestTest, NoLoginInformationTravelsInClearTextToAPublicHost)
{
    SelfTestHarness harness;
    harness.backend = healthyBackend;
    harness.variables.insert(q("VOXBEE_SELF_TEST_BASE_URL"), q("http://api.example.cn"));
    harness.variables.insert(q("VOXBEE_SELF_TEST_ALLOW_HTTP"), q("1"));
    harness.variables.insert(q("VOXBEE_SELF_TEST_TOKEN"), q("good"));
    harness.variables.insert(q("VOXBEE_SELF_TEST_EMAIL"), q("a@b.cn"));
    harness.variables.insert(q("VOXBEE_SELF_TEST_CODE"), q("123456"));
    harness.variables.insert(q("VOXBEE_SELF_TEST_CHAT"), q("1"));
    EXPECT_FALSE(harness.run());
    ASSERT_FALSE(harness.transport->exchanges.empty());
    for (const auto& exchange : harness.transport->exchanges) {
        EXPECT_FALSE(exchange->request.header("Authorization").has_value())
            << exchange->request.url.toString().toStdString();
        EXPECT_FALSE(exchange->request.url.path().startsWith(q("/v1/auth")))
            << exchange->request.url.toString().toStdString();
        EXPECT_FALSE(exchange->request.url.path().startsWith(q("/v1/chat")))
            << exchange->request.url.toString().toStdString();
    }
}

TEST(BackendSelfTestTest, AHealthyBackendPassesEveryCheck)
{
    SelfTestHarness harness;
    harness.backend = healthyBackend;
    harness.variables.insert(q("VOXBEE_SELF_TEST_TOKEN"), q("good"));
    harness.variables.insert(q("VOXBEE_SELF_TEST_CHAT"), q("1"));
    harness.variables.insert(q("VOXBEE_SELF_TEST_TTS"), q("1"));
    EXPECT_TRUE(harness.run()) << harness.lines.join(QLatin1Char('\n')).toStdString();
    for (const char* expected :
         {"通过：401 提示重新登录", "通过：429 显示等待秒数", "通过：503 提示稍后重试", "通过：断网不误报退出登录",
          "通过：系统断网错误显示友好提示", "通过：后台就绪接口", "通过：未登录接口被拒绝", "通过：登录令牌有效",
          "通过：后台语音自检，音频字节=1234", "前后端自检全部通过"}) {
        EXPECT_TRUE(harness.lines.contains(q(expected))) << expected;
    }
    const auto question = harness.transport->latest(QStringLiteral("/v1/chat/stream"));
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->request.body->contains(q("用一句话说明 Command + C 的作用。").toUtf8()));
    // The token is used, never shown.
    EXPECT_FALSE(harness.lines.join(QLatin1Char('\n')).contains(q("good")));
}

TEST(BackendSelfTestTest, SkipsWhatIsNotSwitchedOn)
{
    SelfTestHarness harness;
    harness.backend = healthyBackend;
    EXPECT_TRUE(harness.run());
    for (const char* expected : {"跳过：真实问答（设置 VOXBEE_SELF_TEST_CHAT=1 可开启）",
                                 "跳过：真实朗读（设置 VOXBEE_SELF_TEST_TTS=1 可开启）"}) {
        EXPECT_TRUE(harness.lines.contains(q(expected))) << expected;
    }
    EXPECT_FALSE(harness.transport->latest(QStringLiteral("/v1/chat/stream")));
    EXPECT_FALSE(harness.transport->latest(QStringLiteral("/v1/tts")));
}

TEST(BackendSelfTestTest, SignsInWithEmailAndCodeWhenNoTokenIsGiven)
{
    SelfTestHarness harness;
    harness.backend = healthyBackend;
    harness.variables.insert(q("VOXBEE_SELF_TEST_EMAIL"), q("a@b.cn"));
    harness.variables.insert(q("VOXBEE_SELF_TEST_CODE"), q("123456"));
    EXPECT_TRUE(harness.run()) << harness.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(harness.lines.contains(q("通过：登录令牌有效")));
    EXPECT_EQ(harness.transport->latest(QStringLiteral("/v1/me"))->request.header("Authorization"),
              QByteArray("Bearer good"));
    const auto verified = harness.transport->latest(QStringLiteral("/v1/auth/email/verify-code"));
    ASSERT_TRUE(verified);
    EXPECT_TRUE(verified->request.body->contains("\"code\":\"123456\""));
    // A new request would replace the code that was given.
    EXPECT_FALSE(harness.transport->latest(QStringLiteral("/v1/auth/email/request-code")));
}

TEST(BackendSelfTestTest, FailuresOfTheBackendFailTheRun)
{
    struct Case {
        const char* name;
        std::function<void(FakeHttpTransport::Exchange&)> backend;
        const char* failedLine;
    };
    const Case cases[] = {
        {"backend down", [](auto& e) { e.fail(HttpTransportError::other(q("Connection refused"))); },
         "失败：后台就绪接口"},
        {"not ready",
         [](auto& e) {
             if (e.request.url.path() == QLatin1String("/health/ready")) return e.respond(503, "{}");
             healthyBackend(e);
         },
         "失败：后台就绪接口"},
        {"me open to anybody",
         [](auto& e) {
             if (e.request.url.path() == QLatin1String("/v1/me")) return e.respond(200, "{}");
             healthyBackend(e);
         },
         "失败：未登录接口被拒绝"},
        {"token refused",
         [](auto& e) {
             if (e.request.url.path() == QLatin1String("/v1/me")) return e.respond(401, "{}");
             healthyBackend(e);
         },
         "失败：登录令牌有效"},
    };
    for (const Case& c : cases) {
        SelfTestHarness harness;
        harness.backend = c.backend;
        harness.variables.insert(q("VOXBEE_SELF_TEST_TOKEN"), q("good"));
        EXPECT_FALSE(harness.run()) << c.name;
        EXPECT_TRUE(std::any_of(harness.lines.begin(), harness.lines.end(),
                                [&](const QString& line) { return line.startsWith(q(c.failedLine)); }))
            << c.name << "\n"
            << harness.lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(harness.lines.last(), q("前后端自检失败"));
    }
}

TEST(BackendSelfTestTest, ExtraChecksRunAndCount)
{
    SelfTestHarness harness;
    harness.backend = healthyBackend;
    harness.extra = {{q("额外检查一"), [] { return std::optional<QString>(); }},
                     {q("额外检查二"), [] { return std::optional<QString>(q("坏了")); }}};
    EXPECT_FALSE(harness.run());
    EXPECT_TRUE(harness.lines.contains(q("通过：额外检查一")));
    EXPECT_TRUE(harness.lines.contains(q("失败：额外检查二（坏了）")));
}

} // namespace
