#include "platform/linux/QtSerialQueue.h"
#include "platform/linux/QtWebSocket.h"

#include "support/TestHelpers.h"

#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

// A loopback server that remembers the opening request and echoes binary
// messages; a text message "close:<code>" makes it close with that code.
class EchoServer {
public:
    EchoServer() : m_server(QStringLiteral("echo"), QWebSocketServer::NonSecureMode)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QWebSocketServer::newConnection, [this] {
            QWebSocket* peer = m_server.nextPendingConnection();
            authorization = peer->request().rawHeader("Authorization");
            QObject::connect(peer, &QWebSocket::binaryMessageReceived, peer,
                             [peer](const QByteArray& data) { peer->sendBinaryMessage(data); });
            QObject::connect(peer, &QWebSocket::textMessageReceived, peer, [peer](const QString& text) {
                if (text.startsWith(QLatin1String("close:"))) peer->close(QWebSocketProtocol::CloseCode(text.mid(6).toInt()));
            });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/v1/voice/asr").arg(m_server.serverPort())); }

    QByteArray authorization;

private:
    QWebSocketServer m_server;
};

struct Events {
    std::mutex m;
    QStringList log;
    std::atomic<bool> onQueueThread{true};
    void add(const QString& e)
    {
        std::lock_guard lock(m);
        log.append(e);
    }
    QStringList snapshot()
    {
        std::lock_guard lock(m);
        return log;
    }
};

void wire(WebSocket& socket, Events& events, QThread* expectedThread)
{
    auto check = [&events, expectedThread] {
        if (QThread::currentThread() != expectedThread) events.onQueueThread = false;
    };
    socket.onOpen = [&events, check] { check(); events.add(QStringLiteral("open")); };
    socket.onBinaryMessage = [&events, check](const QByteArray& d) { check(); events.add(QStringLiteral("binary:") + QString::fromUtf8(d)); };
    socket.onClose = [&events, check](int code, const QString&) { check(); events.add(QStringLiteral("close:%1").arg(code)); };
    socket.onError = [&events, check](const QString&) { check(); events.add(QStringLiteral("error")); };
}

TEST(QtWebSocketTest, OpensWithHeadersEchoesAndReportsThePeersClose)
{
    EchoServer server;
    auto queue = std::make_shared<QtSerialQueue>(QStringLiteral("volcengine.asr.client.queue"));
    auto socket = QtWebSocketFactory().makeWebSocket(queue);
    Events events;
    wire(*socket, events, queue->thread());

    socket->open(server.url(), {{"Authorization", "Bearer tok"}}, 5);
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return events.snapshot().contains(QStringLiteral("open")); }));
    EXPECT_EQ(server.authorization, QByteArray("Bearer tok"));

    std::atomic<int> sendResults{0};
    socket->sendBinary("一", [&](std::optional<QString> error) { if (!error) ++sendResults; });
    socket->sendBinary("二", [&](std::optional<QString> error) { if (!error) ++sendResults; });
    socket->sendText(QStringLiteral("close:4000"));
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return events.snapshot().size() == 4; }));
    EXPECT_EQ(events.snapshot(), (QStringList{QStringLiteral("open"), QStringLiteral("binary:一"), QStringLiteral("binary:二"),
                                              QStringLiteral("close:4000")}));
    EXPECT_EQ(sendResults.load(), 2);
    EXPECT_TRUE(events.onQueueThread.load());
}

TEST(QtWebSocketTest, RefusedConnectionIsAnErrorOnce)
{
    QTcpServer reserve;
    reserve.listen(QHostAddress::LocalHost, 0);
    const quint16 port = reserve.serverPort();
    reserve.close();  // nothing listens there now

    auto queue = std::make_shared<QtSerialQueue>(QStringLiteral("q"));
    auto socket = QtWebSocketFactory().makeWebSocket(queue);
    Events events;
    wire(*socket, events, queue->thread());
    socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)), {}, 5);
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return !events.snapshot().isEmpty(); }));
    TestHelpers::waitUntil([] { return false; }, 100);
    EXPECT_EQ(events.snapshot(), QStringList{QStringLiteral("error")});
}

TEST(QtWebSocketTest, NothingIsReportedAfterClose)
{
    EchoServer server;
    auto queue = std::make_shared<QtSerialQueue>(QStringLiteral("q"));
    auto socket = QtWebSocketFactory().makeWebSocket(queue);
    Events events;
    wire(*socket, events, queue->thread());
    socket->open(server.url(), {}, 5);
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return events.snapshot().contains(QStringLiteral("open")); }));
    socket->sendBinary("late echo");
    socket->close(1001);
    TestHelpers::waitUntil([] { return false; }, 200);
    EXPECT_EQ(events.snapshot(), QStringList{QStringLiteral("open")});
}

} // namespace
