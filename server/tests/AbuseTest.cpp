// One user or one address doing its worst against the real voxbee-server on
// the loopback: memory, connections and the answers everybody else gets stay
// within bounds. The server runs with small limits so each case takes seconds.
#include "e2e/RunningServer.h"
#include "ServerTestSupport.h"
#include "speech/output/VolcengineBidirectionalTTSProtocol.h"
#include "support/TestHelpers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace P = VolcengineBidirectionalTTSProtocol;

// Loopback addresses for "the attacker" and "everybody else": the whole of
// 127/8 reaches a server listening on 127.0.0.1.
const QHostAddress kAttacker(QStringLiteral("127.0.0.2"));
const QHostAddress kOthers(QStringLiteral("127.0.0.1"));

struct Reply {
    int status = 0;
    QByteArray body;
    qint64 ms = 0;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// One HTTP/1.1 request on its own connection from `source`, read to its end.
Reply call(quint16 port, const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
           const QByteArray& token = {}, const QHostAddress& source = kOthers, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    QTcpSocket socket;
    socket.bind(source);
    socket.connectToHost(QHostAddress::LocalHost, port);
    Reply reply;
    if (!socket.waitForConnected(timeoutMs)) return reply;
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!token.isEmpty()) request += "Authorization: Bearer " + token + "\r\n";
    if (!body.isNull()) {
        request += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    socket.write(request + "\r\n" + body);
    QByteArray received;
    while (clock.elapsed() < timeoutMs && socket.state() == QAbstractSocket::ConnectedState) {
        if (socket.waitForReadyRead(100)) received += socket.readAll();
    }
    received += socket.readAll();
    reply.ms = clock.elapsed();
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (!received.startsWith("HTTP/1.1 ") || headEnd < 0) return reply;
    reply.status = received.mid(9, 3).toInt();
    reply.body = received.mid(headEnd + 4);
    return reply;
}

Reply postJson(quint16 port, const QByteArray& path, const QJsonObject& body, const QByteArray& token = {},
               const QHostAddress& source = kOthers)
{
    return call(port, "POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact), token, source);
}

QByteArray signIn(quint16 port, const QString& email, const QHostAddress& source = kOthers)
{
    const Reply code = postJson(port, "/v1/auth/email/request-code", {{QStringLiteral("email"), email}}, {}, source);
    const Reply verified = postJson(port, "/v1/auth/email/verify-code",
                                    {{QStringLiteral("email"), email},
                                     {QStringLiteral("code"), code.json().value(QStringLiteral("devCode")).toString()}},
                                    {}, source);
    return verified.json().value(QStringLiteral("accessToken")).toString().toUtf8();
}

// Resident memory of a process in KiB.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    static const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+)"));
    return rss.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
}

// A voice client that sends its frames and then never reads a byte: a plain
// socket with a tiny receive buffer, so the server's replies pile up there.
class StubbornVoiceClient {
public:
    ~StubbornVoiceClient()
    {
        if (m_fd >= 0) ::close(m_fd);
    }

    // The status of the handshake (101 when the socket opened).
    int open(quint16 port, const QByteArray& token, const QHostAddress& source = kAttacker)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        const timeval wait{5, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(source.toIPv4Address());
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return 0;
        const QByteArray handshake = "GET /v1/voice/tts HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                     "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                     "Sec-WebSocket-Version: 13\r\nAuthorization: Bearer " +
                                     token + "\r\n\r\n";
        writeAll(handshake);
        // Only the head: byte by byte, so nothing after it is consumed.
        QByteArray head;
        char c;
        while (!head.endsWith("\r\n\r\n") && ::recv(m_fd, &c, 1, 0) == 1)
            head += c;
        return head.startsWith("HTTP/1.1 ") ? head.mid(9, 3).toInt() : 0;
    }

    // One masked binary frame (a zero mask: the payload goes as it is).
    bool send(const QByteArray& payload) { return writeAll(frame(0x82, payload)); }

    // Whether the server has cut the connection: a ping then fails.
    bool wasCut() { return !writeAll(frame(0x89, {})); }

private:
    static QByteArray frame(quint8 opcode, const QByteArray& payload)
    {
        QByteArray out;
        out += char(opcode);
        if (payload.size() < 126) {
            out += char(0x80 | payload.size());
        } else {
            out += char(0x80 | 126);
            out += char(payload.size() >> 8);
            out += char(payload.size() & 0xff);
        }
        out += QByteArray(4, '\0');
        return out + payload;
    }

    bool writeAll(const QByteArray& bytes)
    {
        qsizetype at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += n;
        }
        return true;
    }

    int m_fd = -1;
};

QByteArray sessionAt48kHz()
{
    return QJsonDocument(QJsonObject{{QStringLiteral("req_params"),
                                      QJsonObject{{QStringLiteral("speaker"), QStringLiteral("zh_female_test")},
                                                  {QStringLiteral("audio_params"),
                                                   QJsonObject{{QStringLiteral("format"), QStringLiteral("pcm")},
                                                               {QStringLiteral("sample_rate"), 48000}}}}}})
        .toJson(QJsonDocument::Compact);
}

// A long sentence, as long as the server takes one.
QString longSentence()
{
    QString text;
    while (text.size() < 1990)
        text += QStringLiteral("今天我们一起练习复制和粘贴，然后保存文件。");
    return text.left(1990) + QStringLiteral("。");
}

TEST(Abuse, AClientThatDoesNotReadTheRelayedVoiceIsCutAndHeldInNoMemory)
{
    // The cloud service sends 96 MiB of audio at once; the client never reads.
    FakeCloud cloud;
    cloud.floodBytes = 96 * 1024 * 1024;
    RunningServer server({QStringLiteral("--speech-app-key"), QStringLiteral("app"),
                          QStringLiteral("--speech-access-key"), QStringLiteral("secret"), QStringLiteral("--asr-url"),
                          cloud.url("/asr"), QStringLiteral("--tts-url"), cloud.url("/tts")});
    ASSERT_NE(server.port(), 0) << server.log().toStdString();
    const quint16 port = server.port();
    const QByteArray token = signIn(port, QStringLiteral("relay@example.com"), kAttacker);
    ASSERT_FALSE(token.isEmpty());
    const qint64 baseline = residentKiB(server.pid());

    StubbornVoiceClient client;
    ASSERT_EQ(client.open(port, token), 101);
    ASSERT_TRUE(client.send(P::request(P::Event::startConnection, {}, "{}")));
    qint64 peak = baseline;
    ASSERT_TRUE(TestHelpers::waitUntil(
        [&] {
            peak = qMax(peak, residentKiB(server.pid()));
            return server.log().contains(QStringLiteral("转发中断：客户端不读取数据"));
        },
        20000))
        << server.log().toStdString();
    EXPECT_TRUE(TestHelpers::waitUntil([&] { return client.wasCut(); }, 5000));
    EXPECT_LT(peak - baseline, 32 * 1024) << "KiB held for the client that does not read";
    // Its place is free again, and the server answers.
    EXPECT_EQ(call(port, "GET", "/health/live").status, 200);
}

TEST(Abuse, OneUserFloodingTheSpeechSocketStaysUnderTheMemoryCeilingAndOthersAreServed)
{
    RunningServer server({QStringLiteral("--write-timeout"), QStringLiteral("3"),
                          QStringLiteral("--voice-sockets-per-user"), QStringLiteral("2")});
    ASSERT_NE(server.port(), 0) << server.log().toStdString();
    const quint16 port = server.port();
    const QByteArray flooder = signIn(port, QStringLiteral("flood@example.com"), kAttacker);
    const QByteArray other = signIn(port, QStringLiteral("other@example.com"));
    ASSERT_FALSE(flooder.isEmpty());
    ASSERT_FALSE(other.isEmpty());
    const QByteArray hello = QJsonDocument(QJsonObject{{QStringLiteral("text"), QStringLiteral("你好。")}}).toJson();
    ASSERT_EQ(call(port, "POST", "/v1/tts", hello, other).status, 200); // the engine is loaded
    const qint64 baseline = residentKiB(server.pid());

    // Every voice socket the user may have, each with a full queue of long
    // sentences at the highest rate, none of them ever read.
    std::vector<std::unique_ptr<StubbornVoiceClient>> sockets;
    for (int i = 0; i < 2; ++i) {
        auto client = std::make_unique<StubbornVoiceClient>();
        ASSERT_EQ(client->open(port, flooder), 101);
        const QString id = QStringLiteral("flood-%1").arg(i);
        ASSERT_TRUE(client->send(P::request(P::Event::startConnection, {}, "{}")));
        ASSERT_TRUE(client->send(P::request(P::Event::startSession, id, sessionAt48kHz())));
        for (int s = 0; s < 4; ++s)
            ASSERT_TRUE(client->send(P::request(P::Event::taskRequest, id, P::sentencePayload(longSentence()))));
        sockets.push_back(std::move(client));
    }
    StubbornVoiceClient third;
    EXPECT_EQ(third.open(port, flooder), 429);

    // While they sit there: memory stays flat and everybody else is answered at once.
    qint64 peak = baseline;
    qint64 slowestHealth = 0;
    qint64 slowestSpeech = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 6000) {
        const Reply live = call(port, "GET", "/health/live", {}, {}, kOthers, 5000);
        EXPECT_EQ(live.status, 200);
        slowestHealth = qMax(slowestHealth, live.ms);
        const Reply speech = call(port, "POST", "/v1/tts", hello, other, kOthers, 5000);
        EXPECT_EQ(speech.status, 200);
        slowestSpeech = qMax(slowestSpeech, speech.ms);
        peak = qMax(peak, residentKiB(server.pid()));
        TestHelpers::waitUntil([] { return false; }, 200);
    }
    EXPECT_LT(peak - baseline, 64 * 1024) << "resident memory grew from " << baseline << " to " << peak << " KiB";
    EXPECT_LT(slowestHealth, 1000);
    EXPECT_LT(slowestSpeech, 1000);

    // Full for longer than the write time-out: cut off, and their places are free again.
    for (auto& client : sockets)
        EXPECT_TRUE(TestHelpers::waitUntil([&] { return client->wasCut(); }, 5000));
    StubbornVoiceClient again;
    EXPECT_EQ(again.open(port, flooder), 101);
}

// A question in the client's layout with thousands of short reference
// entries: the answer work grows with entries times question terms.
QByteArray heavyQuestion()
{
    QString message = QStringLiteral("当前 macOS 版本：15\n\n用户问题：\n");
    for (int i = 0; i < 200; ++i)
        message += QStringLiteral("怎么复制粘贴文件和文字");
    message += QStringLiteral("\n\n回答要求：请用不超过 3 步回答。\n\n可参考的 Apple 官方资料：\n");
    while (message.toUtf8().size() < 76 * 1024)
        message += QStringLiteral("拷贝 %1\n按 ⌘C 拷贝\n\n").arg(message.size());
    return QJsonDocument(QJsonObject{{QStringLiteral("messages"),
                                      QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                             {QStringLiteral("content"), message}}}}})
        .toJson(QJsonDocument::Compact);
}

TEST(Abuse, OneAddressHoldingConnectionsAndAskingHeavyQuestionsLeavesOthersServed)
{
    RunningServer server({QStringLiteral("--first-byte-timeout"), QStringLiteral("2"),
                          QStringLiteral("--max-connections-per-address"), QStringLiteral("8")});
    ASSERT_NE(server.port(), 0) << server.log().toStdString();
    const quint16 port = server.port();
    const QByteArray token = signIn(port, QStringLiteral("heavy@example.com"), kAttacker);
    ASSERT_FALSE(token.isEmpty());

    // Connections that never send a byte: a few are let in, the rest refused at once.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 20; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(kAttacker);
        socket->connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(socket->waitForConnected(3000));
        idle.push_back(std::move(socket));
    }
    const auto refused = [&] {
        int n = 0;
        for (auto& s : idle) {
            s->waitForReadyRead(20);
            if (s->peek(12) == "HTTP/1.1 503") ++n;
        }
        return n;
    };
    EXPECT_TRUE(TestHelpers::waitUntil([&] { return refused() == 12; }, 3000)) << refused();
    const Reply meanwhile = call(port, "GET", "/health/live");
    EXPECT_EQ(meanwhile.status, 200);
    EXPECT_LT(meanwhile.ms, 1000);
    // No first byte in time: closed, and the address may connect again.
    EXPECT_TRUE(TestHelpers::waitUntil(
        [&] {
            return std::all_of(idle.begin(), idle.end(), [](auto& s) {
                s->waitForReadyRead(10);
                return s->state() == QAbstractSocket::UnconnectedState;
            });
        },
        5000));
    EXPECT_EQ(call(port, "GET", "/health/live", {}, {}, kAttacker).status, 200);

    // A question built to take the answerer a long time: everybody else is
    // answered meanwhile, and the question still gets its answer.
    QTcpSocket asking;
    asking.bind(kAttacker);
    asking.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(asking.waitForConnected(3000));
    const QByteArray question = heavyQuestion();
    asking.write("POST /v1/chat/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: Bearer " +
                 token + "\r\nContent-Type: application/json\r\nContent-Length: " +
                 QByteArray::number(question.size()) + "\r\n\r\n" + question);
    asking.waitForBytesWritten(3000);
    qint64 slowest = 0;
    for (int i = 0; i < 5; ++i) {
        const Reply live = call(port, "GET", "/health/live", {}, {}, kOthers, 5000);
        EXPECT_EQ(live.status, 200);
        slowest = qMax(slowest, live.ms);
    }
    EXPECT_LT(slowest, 1000);
    QByteArray answer;
    TestHelpers::waitUntil(
        [&] {
            asking.waitForReadyRead(50);
            answer += asking.readAll();
            return asking.state() == QAbstractSocket::UnconnectedState;
        },
        20000);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.left(200).toStdString();
    EXPECT_TRUE(answer.contains("\"done\":true")) << answer.right(200).toStdString();
}

TEST(Abuse, VoiceSocketsEndOnLogoutAndEmptySentencesDoNotKeepThemOpen)
{
    RunningServer server({QStringLiteral("--voice-idle-timeout"), QStringLiteral("2"),
                          QStringLiteral("--write-timeout"), QStringLiteral("1")});
    ASSERT_NE(server.port(), 0) << server.log().toStdString();
    const quint16 port = server.port();
    const QByteArray token = signIn(port, QStringLiteral("voice@example.com"));
    const auto opened = [&](StubbornVoiceClient& client, const QString& id) {
        return client.open(port, token) == 101 && client.send(P::request(P::Event::startConnection, {}, "{}")) &&
               client.send(P::request(P::Event::startSession, id, sessionAt48kHz()));
    };

    // Only empty sentences: closed after the idle time although frames keep coming.
    StubbornVoiceClient chatty;
    ASSERT_TRUE(opened(chatty, QStringLiteral("empty")));
    QElapsedTimer clock;
    clock.start();
    bool cut = false;
    while (!cut && clock.elapsed() < 8000) {
        chatty.send(
            P::request(P::Event::taskRequest, QStringLiteral("empty"), P::sentencePayload(QStringLiteral(" "))));
        TestHelpers::waitUntil([] { return false; }, 300);
        cut = chatty.wasCut();
    }
    EXPECT_TRUE(cut);
    EXPECT_GE(clock.elapsed(), 1500);

    // Speaking when its token is revoked: ended right away.
    StubbornVoiceClient speaking;
    ASSERT_TRUE(opened(speaking, QStringLiteral("long")));
    ASSERT_TRUE(speaking.send(P::request(P::Event::taskRequest, QStringLiteral("long"),
                                         P::sentencePayload(QStringLiteral("你好，我们开始练习。")))));
    ASSERT_EQ(call(port, "POST", "/v1/auth/logout", "{}", token).status, 200);
    EXPECT_TRUE(TestHelpers::waitUntil([&] { return speaking.wasCut(); }, 1500));
}

TEST(Abuse, TheConnectionCeilingMustFitTheDescriptorLimit)
{
    const auto fewDescriptors = [] {
        const rlimit limit{256, 256};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    };
    RunningServer tooMany({QStringLiteral("--max-connections"), QStringLiteral("1024")}, fewDescriptors);
    EXPECT_EQ(tooMany.port(), 0);
    EXPECT_EQ(tooMany.exitCode(), 1);
    EXPECT_TRUE(tooMany.log().contains(QStringLiteral("文件描述符"))) << tooMany.log().toStdString();

    RunningServer fitting({QStringLiteral("--max-connections"), QStringLiteral("128")}, fewDescriptors);
    EXPECT_NE(fitting.port(), 0) << fitting.log().toStdString();
}

TEST(Abuse, DevelopmentCodesOnlyWhereNobodyElseCanAsk)
{
    struct Case {
        const char* name;
        QString host;
        QStringList publicHosts;
        bool devCodes;
        bool starts;
    };
    const Case cases[] = {
        {"loopback", QStringLiteral("127.0.0.1"), {}, false, true},
        {"every interface", QStringLiteral("0.0.0.0"), {}, false, false},
        {"another machine's address", QStringLiteral("192.0.2.7"), {}, false, false},
        {"loopback behind a public name",
         QStringLiteral("127.0.0.1"),
         {QStringLiteral("voxbee.example")},
         false,
         false},
        {"public name, asked for", QStringLiteral("127.0.0.1"), {QStringLiteral("voxbee.example")}, true, true},
    };
    for (const Case& c : cases) {
        ServerHarness s(QStringLiteral("sqlite"), [&](ServerConfig& config) {
            config.host = QHostAddress(c.host);
            config.publicHosts = c.publicHosts;
            config.devCodes = c.devCodes;
        });
        EXPECT_EQ(s.started(), c.starts) << c.name;
        if (!c.starts) {
            EXPECT_TRUE(s.error().contains(QStringLiteral("--dev-codes"))) << c.name << s.error().toStdString();
            continue;
        }
        const HttpReply code = s.post(QStringLiteral("/v1/auth/email/request-code"),
                                      {{QStringLiteral("email"), QStringLiteral("a@b.cn")}});
        EXPECT_EQ(code.json().value(QStringLiteral("devCode")).toString().size(), 6) << c.name;
    }

    // Asked for explicitly: served, and the start says loudly what that means.
    RunningServer loud(
        {QStringLiteral("--public-host"), QStringLiteral("voxbee.example"), QStringLiteral("--dev-codes")});
    ASSERT_NE(loud.port(), 0) << loud.log().toStdString();
    EXPECT_TRUE(loud.log().contains(QStringLiteral("警告：--dev-codes 已开启"))) << loud.log().toStdString();
    RunningServer refused({QStringLiteral("--public-host"), QStringLiteral("voxbee.example")});
    EXPECT_EQ(refused.port(), 0);
    EXPECT_TRUE(refused.log().contains(QStringLiteral("--dev-codes"))) << refused.log().toStdString();
}

TEST(Abuse, OnlyKnownHostNamesAreAnswered)
{
    ServerHarness s(QStringLiteral("sqlite"), [](ServerConfig& config) {
        config.publicHosts = {QStringLiteral("voxbee.example")};
        config.devCodes = true;
    });
    ASSERT_TRUE(s.started()) << s.error().toStdString();
    const QByteArray port = QByteArray::number(s.port());
    const struct {
        QByteArray host;
        int status;
    } cases[] = {
        {"127.0.0.1:" + port, 200},
        {"localhost:" + port, 200},
        {"LocalHost", 200},
        {"[::1]:" + port, 200},
        {"voxbee.example", 200},
        {"voxbee.example.:443", 200},
        {"rebound.attacker.example", 421},
        {"127.0.0.1.attacker.example:" + port, 421},
    };
    for (const auto& c : cases) {
        const QByteArray reply =
            s.raw("GET /health/live HTTP/1.1\r\nHost: " + c.host + "\r\nConnection: close\r\n\r\n");
        EXPECT_TRUE(reply.startsWith(QByteArray("HTTP/1.1 " + QByteArray::number(c.status))))
            << c.host.toStdString() << ": " << reply.left(40).toStdString();
    }
    // The voice handshake too, before any token is looked at.
    const QByteArray upgrade = s.raw("GET /v1/voice/tts HTTP/1.1\r\nHost: rebound.attacker.example\r\n"
                                     "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    EXPECT_TRUE(upgrade.startsWith("HTTP/1.1 421")) << upgrade.left(40).toStdString();
}

} // namespace
