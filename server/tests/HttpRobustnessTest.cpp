// Bad input of every kind gets a clear error and the server keeps serving.
#include "ServerTestSupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

int statusOf(const QByteArray& response)
{
    if (!response.startsWith("HTTP/1.")) return 0;
    return response.mid(9, 3).toInt();
}

QJsonObject bodyOf(const QByteArray& response)
{
    const qsizetype at = response.indexOf("\r\n\r\n");
    return at < 0 ? QJsonObject() : QJsonDocument::fromJson(response.mid(at + 4)).object();
}

QByteArray post(const QByteArray& path, const QByteArray& body, const QByteArray& extraHeaders = {})
{
    return "POST " + path + " HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

class HttpRobustnessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server = std::make_unique<ServerHarness>();
        ASSERT_TRUE(m_server->started()) << m_server->error().toStdString();
        m_token = m_server->signIn(QStringLiteral("robust@example.com"));
        ASSERT_FALSE(m_token.isEmpty());
    }
    std::unique_ptr<ServerHarness> m_server;
    QByteArray m_token;
};

TEST_F(HttpRobustnessTest, MalformedBodiesGetA400WithAChineseMessageOnEveryEndpoint)
{
    const QByteArray auth = "Authorization: Bearer " + m_token + "\r\n";
    struct Case {
        const char* path;
        QByteArray body;
        bool needsToken;
    };
    const Case cases[] = {
        {"/v1/auth/email/request-code", "{\"email\":", false},
        {"/v1/auth/email/request-code", "[1,2]", false},
        {"/v1/auth/email/request-code", "{\"email\":42}", false},
        {"/v1/auth/email/request-code", "{\"email\":\"not-an-address\"}", false},
        {"/v1/auth/email/request-code", "{\"email\":\"a@b.c\\r\\nBcc: x@y.z\"}", false},
        {"/v1/auth/email/verify-code", "{\"email\":\"a@example.com\",\"code\":\"12345\"}", false},
        {"/v1/auth/email/verify-code", "{\"email\":\"a@example.com\",\"code\":\"12345a\"}", false},
        {"/v1/auth/email/verify-code", "\xff\xfe\x00", false},
        {"/v1/chat/stream", "{}", true},
        {"/v1/chat/stream", "{\"messages\":[]}", true},
        {"/v1/chat/stream", "{\"messages\":[{\"role\":\"user\"}]}", true},
        {"/v1/chat/stream", "{\"messages\":[{\"role\":\"robot\",\"content\":\"hi\"}]}", true},
        {"/v1/chat/stream", "{\"messages\":[{\"role\":\"assistant\",\"content\":\"only me\"}]}", true},
        {"/v1/chat/stream", "{\"messages\":\"hello\"}", true},
        {"/v1/tts", "{\"text\":5}", true},
        {"/v1/tts", "not json", true},
        {"/v1/diagnostics/client-events", "{\"events\":{}}", false},
        {"/v1/diagnostics/client-events", "{", false},
    };
    for (const Case& c : cases) {
        const QByteArray response = m_server->raw(post(c.path, c.body, c.needsToken ? auth : QByteArray()));
        EXPECT_EQ(statusOf(response), 400) << c.path << " " << c.body.constData() << "\n" << response.constData();
        EXPECT_FALSE(bodyOf(response).value(QStringLiteral("error")).toString().isEmpty()) << c.path;
    }
    EXPECT_TRUE(m_server->isServing());
}

TEST_F(HttpRobustnessTest, MissingOrWrongTokensAreRefusedEverywhere)
{
    const char* paths[] = {"/v1/chat/stream", "/v1/tts", "/v1/auth/logout"};
    const QByteArray headers[] = {
        QByteArray(),
        "Authorization: Bearer\r\n",
        "Authorization: Bearer nonsense\r\n",
        "Authorization: Basic " + m_token + "\r\n",
        "Authorization: Bearer " + m_token + "x\r\n",
        "Authorization: Bearer " + QByteArray(600, 'a') + "\r\n",
    };
    for (const char* path : paths) {
        for (const QByteArray& header : headers) {
            const QByteArray response = m_server->raw(post(path, "{}", header));
            EXPECT_EQ(statusOf(response), 401) << path << " " << header.constData();
            EXPECT_EQ(bodyOf(response).value(QStringLiteral("error")).toString(),
                      QStringLiteral("登录已过期，请重新登录。"));
        }
    }
    EXPECT_EQ(statusOf(m_server->raw("GET /v1/me HTTP/1.1\r\nConnection: close\r\n\r\n")), 401);
    EXPECT_TRUE(m_server->isServing());
}

TEST_F(HttpRobustnessTest, BrokenRequestsGetTheirStatusAndTheConnectionCloses)
{
    struct Case {
        QByteArray request;
        int status;
    };
    const Case cases[] = {
        {"GARBAGE\r\n\r\n", 400},
        {"GET /health/ready HTTP/2.0\r\n\r\n", 505},
        {"GET health HTTP/1.1\r\n\r\n", 400},
        {"GET /health/ready HTTP/1.1\r\nBad Header\r\n\r\n", 400},
        {"GET /health/ready HTTP/1.1\r\nX: a\r\n folded\r\n\r\n", 400},
        {"POST /v1/tts HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello", 400},
        {"POST /v1/tts HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {"POST /v1/tts HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
        {"POST /v1/tts HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n", 400},
        {"POST /v1/diagnostics/client-events HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        {"GET /health/ready HTTP/1.1\r\nX: " + QByteArray(20000, 'a') + "\r\n\r\n", 431},
        {"DELETE /v1/me HTTP/1.1\r\nConnection: close\r\n\r\n", 405},
        {"GET /v1/unknown HTTP/1.1\r\n\r\n", 404},
    };
    for (const Case& c : cases) {
        const QByteArray response = m_server->raw(c.request);
        EXPECT_EQ(statusOf(response), c.status) << c.request.left(80).constData() << "\n" << response.constData();
        EXPECT_TRUE(response.contains("Connection: close")) << c.request.left(80).constData();
    }
    EXPECT_TRUE(m_server->isServing());
}

TEST_F(HttpRobustnessTest, OversizedBodiesAreRefusedBeforeTheyAreRead)
{
    // Only the head is sent: the 413 must come without waiting for 50 MB.
    const QByteArray head =
        "POST /v1/chat/stream HTTP/1.1\r\nAuthorization: Bearer " + m_token + "\r\nContent-Length: 52428800\r\n\r\n";
    const QByteArray response = m_server->raw(head);
    EXPECT_EQ(statusOf(response), 413) << response.constData();

    // Chunked bodies are counted as they arrive.
    QByteArray chunked = "POST /v1/auth/email/request-code HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 40; ++i)
        chunked += "400\r\n" + QByteArray(1024, ' ') + "\r\n";
    EXPECT_EQ(statusOf(m_server->raw(chunked)), 413);
    EXPECT_TRUE(m_server->isServing());
}

TEST_F(HttpRobustnessTest, KeepAlivePipeliningAndChunkedBodiesWork)
{
    const QByteArray body = "{\"email\":\"pipe@example.com\"}";
    QByteArray requests = "GET /health/ready HTTP/1.1\r\nHost: localhost\r\n\r\n";
    requests += "POST /v1/auth/email/request-code HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
                QByteArray::number(10, 16) + "\r\n" + body.left(10) + "\r\n" +
                QByteArray::number(body.size() - 10, 16) + ";ext=1\r\n" + body.mid(10) + "\r\n0\r\n\r\n";
    requests += "HEAD /health/ready HTTP/1.1\r\n\r\n";
    requests += "GET /health/live HTTP/1.1\r\nConnection: close\r\n\r\n";
    const QByteArray response = m_server->raw(requests);
    QList<int> statuses;
    for (qsizetype at = response.indexOf("HTTP/1.1 "); at >= 0; at = response.indexOf("HTTP/1.1 ", at + 1)) {
        statuses << response.mid(at + 9, 3).toInt();
    }
    EXPECT_EQ(statuses, (QList<int>{200, 200, 200, 200})) << response.constData();
    EXPECT_TRUE(response.contains("\"devCode\""));
    EXPECT_TRUE(response.contains("{\"status\":\"live\"}"));
    EXPECT_EQ(response.count("{\"status\":\"ready\"}"), 1); // HEAD carries no body
}

TEST_F(HttpRobustnessTest, AChatAnswerSentInOnePieceLeavesTheConnectionOpenForTheNext)
{
    const QByteArray body = "{\"messages\":[{\"role\":\"user\",\"content\":\"怎么复制\"}]}";
    const QByteArray question = "POST /v1/chat/stream HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + m_token +
                                "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    const QByteArray response = m_server->raw(
        question + question + "GET /health/live HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(response.count("HTTP/1.1 200"), 3) << response.constData();
    EXPECT_EQ(response.count("\"done\":true"), 2);
    EXPECT_EQ(response.count("\r\n0\r\n\r\n"), 2); // each stream properly ended
    EXPECT_TRUE(response.endsWith("{\"status\":\"live\"}")) << response.constData();
}

TEST_F(HttpRobustnessTest, AnHttp10ClientGetsTheStreamEndedByClose)
{
    const QByteArray body = "{\"messages\":[{\"role\":\"user\",\"content\":\"你好\"}]}";
    const QByteArray request = "POST /v1/chat/stream HTTP/1.0\r\nAuthorization: Bearer " + m_token +
                               "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    const QByteArray response = m_server->raw(request);
    EXPECT_TRUE(response.startsWith("HTTP/1.0 200")) << response.constData();
    EXPECT_FALSE(response.contains("Transfer-Encoding"));
    EXPECT_TRUE(response.contains("\"done\":true"));
}

TEST_F(HttpRobustnessTest, AClientThatLeavesMidRequestDoesNotDisturbOthers)
{
    for (int i = 0; i < 5; ++i) {
        m_server->raw("POST /v1/chat/stream HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"mess", 50);
        m_server->raw("GET /health/re", 50);
    }
    EXPECT_TRUE(m_server->isServing());
}

} // namespace
