#include "backend/BackendError.h"
#include "backend/BackendClient.h"
#include "backend/BackendErrorEnvelope.h"
#include "platform/HttpTransport.h"

#include <gtest/gtest.h>

namespace {

using Op = BackendOperation;
constexpr Op kAllOperations[] = {Op::general, Op::login, Op::chat, Op::voice};

QString q(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(BackendErrorTest, FallbackTextOfAStatus)
{
    const std::pair<int, const char*> cases[] = {
        {401, "登录已过期，请重新登录。"}, {429, "请求有点频繁，请稍后再试。"}, {503, "服务还没配置好，请稍后再试。"},
        {404, "请求失败（404）。"},        {500, "请求失败（500）。"},          {0, "请求失败（0）。"},
        {-1, "请求失败（-1）。"},
    };
    for (const auto& [status, text] : cases)
        EXPECT_EQ(BackendClient::message(status), q(text)) << status;
}

TEST(BackendErrorTest, UserTextForEveryKindStatusAndOperation)
{
    struct Case {
        BackendError error;
        // Texts for general, login, chat, voice.
        const char* texts[4];
    };
    const QString own = QStringLiteral("后台的原话");
    const Case cases[] = {
        {BackendError::notLoggedIn(), {"请先登录账号。", "请先登录账号。", "请先登录账号。", "请先登录账号。"}},
        {BackendError::invalidResponse(),
         {"后台返回了无法识别的数据。", "后台返回了无法识别的数据。", "后台返回了无法识别的数据。",
          "后台返回了无法识别的数据。"}},
        // The transport's words are never shown.
        {BackendError::network(QStringLiteral("Connection refused")),
         {"网络似乎不可用，请检查网络后重试。", "网络似乎不可用，请检查网络后重试。",
          "网络似乎不可用，请检查网络后重试。", "网络似乎不可用，请检查网络后重试。"}},
        {BackendError::server(401, own),
         {"登录已过期，请重新登录。", "后台的原话", "登录已过期，请重新登录。", "登录已过期，请重新登录。"}},
        {BackendError::server(429, own, 12),
         {"请求有点频繁，请 12 秒后再试。", "请求有点频繁，请 12 秒后再试。", "请求有点频繁，请 12 秒后再试。",
          "请求有点频繁，请 12 秒后再试。"}},
        {BackendError::server(429, own, 1),
         {"请求有点频繁，请 1 秒后再试。", "请求有点频繁，请 1 秒后再试。", "请求有点频繁，请 1 秒后再试。",
          "请求有点频繁，请 1 秒后再试。"}},
        {BackendError::server(429, own, 0), {"后台的原话", "后台的原话", "后台的原话", "后台的原话"}},
        {BackendError::server(429, own, -3), {"后台的原话", "后台的原话", "后台的原话", "后台的原话"}},
        {BackendError::server(429, own), {"后台的原话", "后台的原话", "后台的原话", "后台的原话"}},
        {BackendError::server(503, own),
         {"服务暂时不可用，请稍后再试。", "服务暂时不可用，请稍后再试。", "服务暂时不可用，请稍后再试。",
          "服务暂时不可用，请稍后再试。"}},
        {BackendError::server(500, own),
         {"服务暂时不可用，请稍后再试。", "服务暂时不可用，请稍后再试。", "服务暂时不可用，请稍后再试。",
          "服务暂时不可用，请稍后再试。"}},
        {BackendError::server(599, own, 30),
         {"服务暂时不可用，请稍后再试。", "服务暂时不可用，请稍后再试。", "服务暂时不可用，请稍后再试。",
          "服务暂时不可用，请稍后再试。"}},
        {BackendError::server(0, own),
         {"后台的原话", "后台的原话", "回答没有生成完整，请再试一次。", "增强语音暂时不可用，当前已改用系统语音。"}},
        {BackendError::server(404, own), {"后台的原话", "后台的原话", "后台的原话", "后台的原话"}},
        {BackendError::server(499, QString()), {"", "", "", ""}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(c.error.userMessage(kAllOperations[i]), q(c.texts[i]))
                << "status " << c.error.statusCode() << " operation " << i;
        }
        EXPECT_EQ(c.error.description(), c.error.userMessage(Op::general));
    }
}

TEST(BackendErrorTest, ServerErrorReadsTheHeaderThenTheBody)
{
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        HttpHeaders headers;
        std::optional<qint64> retry;
        const char* message;
    };
    const QByteArray body = R"({"error":"T","retryAfterSeconds":30})";
    const Case cases[] = {
        {"header wins over body", 429, body, {{"Retry-After", "12"}}, 12, "T"},
        {"header name in any case", 429, body, {{"retry-after", "12"}}, 12, "T"},
        {"plus sign", 429, {}, {{"Retry-After", "+7"}}, 7, "请求有点频繁，请稍后再试。"},
        {"zero", 429, {}, {{"Retry-After", "0"}}, 0, "请求有点频繁，请稍后再试。"},
        {"negative", 429, {}, {{"Retry-After", "-3"}}, -3, "请求有点频繁，请稍后再试。"},
        {"HTTP date ignored",
         429,
         {},
         {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}},
         std::nullopt,
         "请求有点频繁，请稍后再试。"},
        {"HTTP date falls back to the body", 429, body, {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}, 30, "T"},
        {"overflow ignored",
         429,
         {},
         {{"Retry-After", "99999999999999999999"}},
         std::nullopt,
         "请求有点频繁，请稍后再试。"},
        {"largest value",
         429,
         {},
         {{"Retry-After", "9223372036854775807"}},
         9223372036854775807LL,
         "请求有点频繁，请稍后再试。"},
        {"empty header", 429, body, {{"Retry-After", ""}}, 30, "T"},
        {"fraction ignored", 429, {}, {{"Retry-After", "1.5"}}, std::nullopt, "请求有点频繁，请稍后再试。"},
        {"sign alone", 429, {}, {{"Retry-After", "+"}}, std::nullopt, "请求有点频繁，请稍后再试。"},
        {"inner space", 429, {}, {{"Retry-After", "1 2"}}, std::nullopt, "请求有点频繁，请稍后再试。"},
        {"body only", 429, body, {}, 30, "T"},
        {"empty error text is kept", 400, R"({"error":""})", {}, std::nullopt, ""},
        {"body not JSON", 502, "<html>Bad Gateway</html>", {}, std::nullopt, "请求失败（502）。"},
        {"body JSON but not an object", 404, "[1,2]", {}, std::nullopt, "请求失败（404）。"},
        {"body with a wrong type is no envelope",
         429,
         R"({"error":"T","retryAfterSeconds":"30"})",
         {},
         std::nullopt,
         "请求有点频繁，请稍后再试。"},
        {"fractional retry is no envelope",
         429,
         R"({"error":"T","retryAfterSeconds":2.5})",
         {},
         std::nullopt,
         "请求有点频繁，请稍后再试。"},
        {"null fields are absent",
         401,
         R"({"error":null,"retryAfterSeconds":null})",
         {},
         std::nullopt,
         "登录已过期，请重新登录。"},
        {"unknown keys ignored", 401, R"({"code":7,"error":"验证码错误"})", {}, std::nullopt, "验证码错误"},
        {"invalid UTF-8", 500, "{\"error\":\"\xff\xfe\"}", {}, std::nullopt, "请求失败（500）。"},
        {"no body", 404, {}, {}, std::nullopt, "请求失败（404）。"},
    };
    for (const Case& c : cases) {
        const BackendError error = BackendClient::serverError(c.status, c.body, c.headers);
        EXPECT_TRUE(error.is(BackendError::Kind::server)) << c.name;
        EXPECT_EQ(error.statusCode(), c.status) << c.name;
        EXPECT_EQ(error.retryAfterSeconds(), c.retry) << c.name;
        EXPECT_EQ(error.message(), q(c.message)) << c.name;
    }
}

TEST(BackendErrorTest, UserTextsOfTypicalReplies)
{
    // 429 with header and body: the header's seconds are shown.
    EXPECT_EQ(BackendClient::serverError(429, R"({"error":"T","retryAfterSeconds":30})", {{"Retry-After", "12"}})
                  .userMessage(Op::chat),
              q("请求有点频繁，请 12 秒后再试。"));
    // 429 with an HTTP date and no body: the fallback text.
    EXPECT_EQ(
        BackendClient::serverError(429, {}, {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}).userMessage(Op::chat),
        q("请求有点频繁，请稍后再试。"));
    // A 502 with its own text shows the unavailable text while keeping the text.
    const BackendError gateway = BackendClient::serverError(502, R"({"error":"T"})", {});
    for (const Op op : kAllOperations)
        EXPECT_EQ(gateway.userMessage(op), q("服务暂时不可用，请稍后再试。"));
    EXPECT_EQ(gateway.message(), q("T"));
    // A 404 without body.
    EXPECT_EQ(BackendClient::serverError(404, {}, {}).userMessage(Op::general), q("请求失败（404）。"));
    // A 401 at login shows the backend's words, in chat the expired text.
    const BackendError wrongCode = BackendClient::serverError(401, R"({"error":"验证码不正确"})", {});
    EXPECT_EQ(wrongCode.userMessage(Op::login), q("验证码不正确"));
    EXPECT_EQ(wrongCode.userMessage(Op::chat), q("登录已过期，请重新登录。"));
}

TEST(BackendErrorTest, EnvelopeDecoding)
{
    EXPECT_EQ(BackendErrorEnvelope::decode("{}"), (BackendErrorEnvelope{}));
    EXPECT_EQ(BackendErrorEnvelope::decode(R"({"error":"x","retryAfterSeconds":4})"),
              (BackendErrorEnvelope{q("x"), 4}));
    EXPECT_EQ(BackendErrorEnvelope::decode(R"({"retryAfterSeconds":4.0})"), (BackendErrorEnvelope{std::nullopt, 4}));
    for (const QByteArray& bad :
         {QByteArray(), QByteArray("null"), QByteArray("\"x\""), QByteArray("{"), QByteArray(R"({"error":5})"),
          QByteArray(R"({"retryAfterSeconds":1e30})"), QByteArray(R"({"error":"x"} trailing)")}) {
        EXPECT_FALSE(BackendErrorEnvelope::decode(bad).has_value()) << bad.constData();
    }
}

TEST(BackendErrorTest, TransportErrorsAsUserText)
{
    EXPECT_EQ(userMessageForTransportError(HttpTransportError::notConnected()),
              q("网络似乎不可用，请检查网络后重试。"));
    EXPECT_EQ(
        userMessageForTransportError({HttpTransportError::Kind::notConnected, QStringLiteral("Network unreachable")}),
        q("网络似乎不可用，请检查网络后重试。"));
    // Other platform errors show their own description.
    EXPECT_EQ(userMessageForTransportError(HttpTransportError::timedOut()), q("请求超时。"));
    EXPECT_EQ(userMessageForTransportError(HttpTransportError::other(QStringLiteral("TLS 握手失败"))),
              q("TLS 握手失败"));
}

} // namespace
