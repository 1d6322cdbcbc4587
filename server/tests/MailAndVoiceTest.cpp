// Sign-in codes over SMTP, and the hand-over of voice WebSocket upgrades.
#include "ServerTestSupport.h"

#include "auth/AuthService.h"
#include "support/TestHelpers.h"
#include "voice/VoiceGateway.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>

#include <gtest/gtest.h>

namespace {

// A scripted mail server on loopback that records the conversation.
class FakeSmtpServer {
public:
    explicit FakeSmtpServer(bool acceptMessage = true) : m_accept(acceptMessage)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket* s = m_server.nextPendingConnection();
            s->write("220 fake ESMTP\r\n");
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { onData(s); });
        });
    }
    quint16 port() const { return m_server.serverPort(); }

    QList<QByteArray> commands;
    QByteArray message;

private:
    void onData(QTcpSocket* s)
    {
        m_buffer += s->readAll();
        qsizetype nl;
        while ((nl = m_buffer.indexOf("\r\n")) >= 0) {
            const QByteArray line = m_buffer.left(nl);
            m_buffer.remove(0, nl + 2);
            if (m_inData) {
                if (line == ".") {
                    m_inData = false;
                    s->write(m_accept ? "250 queued\r\n" : "554 rejected\r\n");
                } else {
                    message += line + "\r\n";
                }
                continue;
            }
            commands << line;
            if (line.startsWith("EHLO")) {
                s->write("250-fake\r\n250 8BITMIME\r\n");
            } else if (line == "DATA") {
                m_inData = true;
                s->write("354 go ahead\r\n");
            } else if (line == "QUIT") {
                s->write("221 bye\r\n");
                s->disconnectFromHost();
            } else {
                s->write("250 ok\r\n");
            }
        }
    }

    QTcpServer m_server;
    QByteArray m_buffer;
    bool m_inData = false;
    bool m_accept;
};

// A server whose codes go through `smtp`; `userInfo` ("user:password@") adds credentials.
std::unique_ptr<ServerHarness> mailingServer(const FakeSmtpServer& smtp, const QString& userInfo = {})
{
    return std::make_unique<ServerHarness>(QStringLiteral("sqlite"), [&](ServerConfig& c) {
        c.smtpUrl =
            QUrl(QStringLiteral("smtp://") + userInfo + QStringLiteral("127.0.0.1:") + QString::number(smtp.port()));
        c.mailFrom = QStringLiteral("login@voxbee.example");
    });
}

QString codeFromMessage(const QByteArray& message)
{
    const qsizetype bodyStart = message.indexOf("\r\n\r\n");
    const QString text = QString::fromUtf8(QByteArray::fromBase64(message.mid(bodyStart + 4)));
    const qsizetype at = text.indexOf(QStringLiteral("验证码是 "));
    return at < 0 ? QString() : text.mid(at + 5, 6);
}

TEST(Mail, WithMailSettingsTheCodeIsMailedAndNotEchoed)
{
    FakeSmtpServer smtp;
    const auto server = mailingServer(smtp);
    ServerHarness& s = *server;
    ASSERT_TRUE(s.started());
    const HttpReply reply = s.post(QStringLiteral("/v1/auth/email/request-code"),
                                   {{QStringLiteral("email"), QStringLiteral("Zoe@Example.com")}});
    ASSERT_EQ(reply.status, 200) << reply.body.constData();
    EXPECT_FALSE(reply.json().contains(QStringLiteral("devCode")));

    EXPECT_TRUE(smtp.commands.contains("MAIL FROM:<login@voxbee.example>"));
    EXPECT_TRUE(smtp.commands.contains("RCPT TO:<zoe@example.com>"));
    const QString code = codeFromMessage(smtp.message);
    ASSERT_EQ(code.size(), 6) << smtp.message.constData();
    EXPECT_TRUE(smtp.message.contains("Subject: =?UTF-8?B?"));

    const HttpReply verified =
        s.post(QStringLiteral("/v1/auth/email/verify-code"),
               {{QStringLiteral("email"), QStringLiteral("zoe@example.com")}, {QStringLiteral("code"), code}});
    EXPECT_EQ(verified.status, 200);
}

TEST(Mail, AMailServerThatRefusesGivesA503AndTheCodeIsDropped)
{
    FakeSmtpServer smtp(false);
    const auto server = mailingServer(smtp);
    ServerHarness& s = *server;
    const HttpReply reply = s.post(QStringLiteral("/v1/auth/email/request-code"),
                                   {{QStringLiteral("email"), QStringLiteral("yan@example.com")}});
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(reply.json().value(QStringLiteral("error")).toString(),
              QStringLiteral("验证码邮件发送失败，请稍后再试。"));
    const QString code = codeFromMessage(smtp.message);
    EXPECT_EQ(s.post(QStringLiteral("/v1/auth/email/verify-code"),
                     {{QStringLiteral("email"), QStringLiteral("yan@example.com")}, {QStringLiteral("code"), code}})
                  .status,
              401);
}

TEST(Mail, CredentialsAreNeverSentWithoutTls)
{
    FakeSmtpServer smtp; // offers no STARTTLS
    const auto server = mailingServer(smtp, QStringLiteral("user:secret@"));
    ServerHarness& s = *server;
    const HttpReply reply = s.post(QStringLiteral("/v1/auth/email/request-code"),
                                   {{QStringLiteral("email"), QStringLiteral("xi@example.com")}});
    EXPECT_EQ(reply.status, 503);
    for (const QByteArray& command : smtp.commands)
        EXPECT_FALSE(command.startsWith("AUTH")) << command.constData();
}

// Stands in for the speech relay: echoes what it receives.
class EchoEndpoint : public VoiceEndpoint {
public:
    void accept(QWebSocket* socket, const AuthUser& user) override
    {
        users << user.email;
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                         [socket](const QByteArray& frame) { socket->sendBinaryMessage(frame); });
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    }
    QStringList users;
};

struct Handshake {
    bool opened = false;
    QByteArray echoed;
};

Handshake openVoice(ServerHarness& s, const QString& path, const QByteArray& token)
{
    QWebSocket client;
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(s.port()).arg(path)));
    if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token);
    Handshake result;
    bool done = false;
    QObject::connect(&client, &QWebSocket::connected, [&] {
        result.opened = true;
        client.sendBinaryMessage(QByteArray("\x11\x10\x10\x00frame", 9));
    });
    QObject::connect(&client, &QWebSocket::binaryMessageReceived, [&](const QByteArray& m) {
        result.echoed = m;
        done = true;
    });
    QObject::connect(&client, &QWebSocket::disconnected, [&] { done = true; });
    client.open(request);
    TestHelpers::waitUntil([&] { return done; }, 5000);
    return result;
}

TEST(VoiceGateway, UpgradesReachThePluggedInEndpointOnlyWithAValidToken)
{
    ServerHarness s;
    ASSERT_TRUE(s.started());
    auto echo = std::make_shared<EchoEndpoint>();
    s.server().voiceGateway().setEndpoint(QStringLiteral("/v1/voice/asr"), echo);
    const QByteArray token = s.signIn(QStringLiteral("vo@example.com"));

    const Handshake ok = openVoice(s, QStringLiteral("/v1/voice/asr"), token);
    EXPECT_TRUE(ok.opened);
    EXPECT_EQ(ok.echoed, QByteArray("\x11\x10\x10\x00frame", 9));
    EXPECT_EQ(echo->users, QStringList{QStringLiteral("vo@example.com")});

    EXPECT_FALSE(openVoice(s, QStringLiteral("/v1/voice/asr"), "wrong").opened);
    EXPECT_FALSE(openVoice(s, QStringLiteral("/v1/voice/asr"), {}).opened);
    // Not plugged in yet: refused at once, so the client falls back.
    EXPECT_FALSE(openVoice(s, QStringLiteral("/v1/voice/tts"), token).opened);
    EXPECT_EQ(s.raw("GET /v1/voice/tts HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                    "Authorization: Bearer " +
                    token + "\r\n\r\n")
                  .left(12),
              QByteArray("HTTP/1.1 503"));
    EXPECT_EQ(echo->users.size(), 1);
    EXPECT_TRUE(s.isServing());
}

} // namespace
