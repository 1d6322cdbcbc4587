#include "backend/BackendSelfTest.h"

#include "backend/BackendClient.h"
#include "backend/BackendError.h"

namespace {

QString describe(const BackendError& error)
{
    switch (error.kind()) {
    case BackendError::Kind::server:
        return QStringLiteral("状态 ") + QString::number(error.statusCode()) + QStringLiteral("：") + error.message();
    case BackendError::Kind::network:
        return QStringLiteral("网络错误：") + error.message();
    case BackendError::Kind::notLoggedIn:
    case BackendError::Kind::invalidResponse:
    case BackendError::Kind::insecureAddress:
        break;
    }
    return error.description();
}

std::optional<QString> expectText(const QString& actual, const QString& expected)
{
    if (actual == expected) return std::nullopt;
    return QStringLiteral("得到“") + actual + QStringLiteral("”，应为“") + expected + QStringLiteral("”");
}

// Starts one call of the client and waits for its result.
template <typename T>
Result<T, BackendError> awaitResult(const std::function<bool(const std::function<bool()>&)>& waitUntil,
                                    const std::function<void(BackendClient::Completion<T>)>& start)
{
    // Shared with the completion, which may still come after a give-up.
    auto outcome = std::make_shared<std::optional<Result<T, BackendError>>>();
    start([outcome](Result<T, BackendError> result) { *outcome = std::move(result); });
    if (!waitUntil([outcome] { return outcome->has_value(); }) || !outcome->has_value()) {
        return Result<T, BackendError>::failure(BackendError::network(QStringLiteral("等待超时")));
    }
    return **outcome;
}

} // namespace

BackendSelfTest::BackendSelfTest(Environment environment) : m_env(std::move(environment)) {}

QUrl BackendSelfTest::resolveBaseURL(const std::optional<QString>& variable, const QUrl& fallback)
{
    if (variable) {
        const QUrl url(*variable, QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty()) return url;
    }
    return fallback;
}

QList<BackendSelfTest::Check> BackendSelfTest::offlineChecks()
{
    const QString expired = QStringLiteral("登录已过期，请重新登录。");
    const QString offline = QStringLiteral("网络似乎不可用，请检查网络后重试。");
    return {
        {QStringLiteral("401 提示重新登录"),
         [expired] {
             const BackendError error =
                 BackendClient::serverError(401, QByteArrayLiteral("{\"error\":\"unauthorized\"}"), {});
             return expectText(error.userMessage(BackendOperation::chat), expired);
         }},
        {QStringLiteral("429 显示等待秒数"),
         [] {
             const BackendError error = BackendClient::serverError(
                 429, QByteArrayLiteral("{\"error\":\"slow down\",\"retryAfterSeconds\":30}"), {{"Retry-After", "12"}});
             return expectText(error.userMessage(BackendOperation::chat),
                               QStringLiteral("请求有点频繁，请 12 秒后再试。"));
         }},
        {QStringLiteral("503 提示稍后重试"),
         [] {
             const BackendError error = BackendClient::serverError(503, QByteArray(), {});
             return expectText(error.userMessage(BackendOperation::chat),
                               QStringLiteral("服务暂时不可用，请稍后再试。"));
         }},
        {QStringLiteral("断网不误报退出登录"),
         [offline, expired]() -> std::optional<QString> {
             const BackendError error = BackendError::network(HttpTransportError::notConnected().description);
             for (const auto operation : {BackendOperation::general, BackendOperation::login, BackendOperation::chat,
                                          BackendOperation::voice}) {
                 const QString text = error.userMessage(operation);
                 if (text == expired) return QStringLiteral("断网显示了登录过期");
                 if (auto failure = expectText(text, offline)) return failure;
             }
             return std::nullopt;
         }},
        {QStringLiteral("系统断网错误显示友好提示"),
         [offline] { return expectText(userMessageForTransportError(HttpTransportError::notConnected()), offline); }},
    };
}

void BackendSelfTest::report(const QString& label, const std::optional<QString>& failure)
{
    if (failure) {
        m_allPassed = false;
        m_env.print(QStringLiteral("失败：") + label + QStringLiteral("（") + *failure + QStringLiteral("）"));
    } else {
        m_env.print(QStringLiteral("通过：") + label);
    }
}

bool BackendSelfTest::flag(const QString& name) const
{
    return m_env.variable(name).value_or(QString()) == QLatin1String("1");
}

bool BackendSelfTest::runAll()
{
    m_allPassed = true;
    const QUrl base = resolveBaseURL(m_env.variable(QStringLiteral("VOXBEE_SELF_TEST_BASE_URL")), m_env.defaultBaseURL);
    m_env.print(QStringLiteral("后台地址：") + base.toString());
    const bool secure = checkAddress(base);
    for (const Check& check : offlineChecks())
        report(check.label, check.run());
    for (const Check& check : m_env.extraChecks)
        report(check.label, check.run());
    checkBackend(base, secure);
    m_env.print(m_allPassed ? QStringLiteral("前后端自检全部通过") : QStringLiteral("前后端自检失败"));
    return m_allPassed;
}

bool BackendSelfTest::checkAddress(const QUrl& base)
{
    if (base.scheme() == QLatin1String("https")) {
        report(QStringLiteral("后台地址使用 HTTPS"), std::nullopt);
        return true;
    }
    const QString host = base.host();
    const bool local =
        host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
    if (flag(QStringLiteral("VOXBEE_SELF_TEST_ALLOW_HTTP")) && local) {
        report(QStringLiteral("本地开发允许使用 HTTP"), std::nullopt);
        return true;
    }
    report(QStringLiteral("公网自检必须使用 HTTPS"), QStringLiteral("地址为 ") + base.toString());
    return false;
}

void BackendSelfTest::checkBackend(const QUrl& base, bool secure)
{
    auto client = std::make_shared<BackendClient>(m_env.transport, m_env.mainQueue, [base] { return base; });

    const auto health = awaitResult<QByteArray>(m_env.waitUntil, [&](auto done) { client->healthReady(done); });
    report(QStringLiteral("后台就绪接口"), health.ok() ? std::nullopt : std::optional(describe(health.error())));

    const auto anonymous = awaitResult<QByteArray>(m_env.waitUntil, [&](auto done) { client->me(std::nullopt, done); });
    std::optional<QString> refused;
    if (anonymous.ok()) {
        refused = QStringLiteral("没有令牌也被接受");
    } else if (!anonymous.error().is(BackendError::Kind::server) ||
               (anonymous.error().statusCode() != 401 && anonymous.error().statusCode() != 403)) {
        refused = describe(anonymous.error());
    }
    report(QStringLiteral("未登录接口被拒绝"), refused);

    if (!secure) {
        // A token or a login code sent in clear text to a public host is a
        // leaked account; what needs them is not run.
        m_env.print(
            QStringLiteral("跳过：登录令牌有效、真实问答、真实朗读（后台地址未通过 HTTPS 检查，不发送登录信息）"));
        return;
    }
    const auto token = obtainToken(*client);
    if (!token) {
        m_env.print(QStringLiteral("跳过：登录令牌有效（设置 VOXBEE_SELF_TEST_TOKEN，或 VOXBEE_SELF_TEST_EMAIL 和 "
                                   "VOXBEE_SELF_TEST_CODE 可开启）"));
    } else {
        const auto me = awaitResult<QByteArray>(m_env.waitUntil, [&](auto done) { client->me(*token, done); });
        report(QStringLiteral("登录令牌有效"), me.ok() ? std::nullopt : std::optional(describe(me.error())));
    }

    if (!flag(QStringLiteral("VOXBEE_SELF_TEST_CHAT"))) {
        m_env.print(QStringLiteral("跳过：真实问答（设置 VOXBEE_SELF_TEST_CHAT=1 可开启）"));
    } else {
        int deltas = 0;
        const auto answer = awaitResult<QString>(m_env.waitUntil, [&](auto done) {
            client->chatStream(
                token.value_or(QString()),
                {ChatMessage{QStringLiteral("user"), QStringLiteral("用一句话说明 Command + C 的作用。")}},
                [&deltas](const QString&) { ++deltas; }, done);
        });
        if (answer.ok()) {
            report(QStringLiteral("后台问答自检，片段=") + QString::number(deltas) + QStringLiteral("，回答：") +
                       answer.value().simplified().left(80),
                   std::nullopt);
        } else {
            report(QStringLiteral("后台问答自检"), describe(answer.error()));
        }
    }

    if (!flag(QStringLiteral("VOXBEE_SELF_TEST_TTS"))) {
        m_env.print(QStringLiteral("跳过：真实朗读（设置 VOXBEE_SELF_TEST_TTS=1 可开启）"));
    } else {
        const auto audio = awaitResult<QByteArray>(m_env.waitUntil, [&](auto done) {
            client->synthesize(token.value_or(QString()), QStringLiteral("你好，我是柚柚。"), m_env.ttsVoice, done);
        });
        if (!audio.ok()) {
            report(QStringLiteral("后台语音自检"), describe(audio.error()));
        } else {
            report(QStringLiteral("后台语音自检，音频字节=") + QString::number(audio.value().size()),
                   audio.value().isEmpty() ? std::optional(QStringLiteral("没有音频")) : std::nullopt);
        }
    }
}

std::optional<QString> BackendSelfTest::obtainToken(BackendClient& client)
{
    if (const auto token = m_env.variable(QStringLiteral("VOXBEE_SELF_TEST_TOKEN")); token && !token->isEmpty()) {
        return token;
    }
    const auto email = m_env.variable(QStringLiteral("VOXBEE_SELF_TEST_EMAIL"));
    const auto code = m_env.variable(QStringLiteral("VOXBEE_SELF_TEST_CODE"));
    if (!email || email->isEmpty() || !code || code->isEmpty()) return std::nullopt;

    // The code was requested beforehand (it is in the operator's hands); asking
    // for another one now would replace it on the backend.
    const auto verified =
        awaitResult<BackendSession>(m_env.waitUntil, [&](auto done) { client.verifyCode(*email, *code, done); });
    report(QStringLiteral("邮箱验证码登录"), verified.ok() ? std::nullopt : std::optional(describe(verified.error())));
    if (!verified.ok()) return std::nullopt;
    return verified.value().token;
}
