// `voxbee --backend-self-test` against a small backend on the loopback.
#include "support/TestHelpers.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const QByteArray kToken = "e2e-token-7d41";

// Answers "/health/ready" and "/v1/me" (the latter only with the bearer
// token), one request per connection, on its own thread.
class TinyBackend {
public:
    struct Seen {
        std::string path;
        std::string authorization;
    };

    TinyBackend()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        ::listen(m_listener, 16);
        m_thread = std::thread([this] { serve(); });
    }
    ~TinyBackend()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }

    quint16 port() const { return m_port; }
    std::vector<Seen> seen() const
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd ready{m_listener, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            handle(client);
            ::close(client);
        }
    }

    void handle(int client)
    {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd ready{client, POLLIN, 0};
            if (::poll(&ready, 1, 5000) <= 0) return;
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) return;
            request.append(buffer, size_t(n));
        }
        const QByteArray head = QByteArray::fromStdString(request.substr(0, request.find("\r\n\r\n")));
        const QList<QByteArray> lines = head.split('\n');
        const QByteArray path = lines.value(0).split(' ').value(1);
        QByteArray authorization;
        for (const QByteArray& line : lines) {
            if (line.toLower().startsWith("authorization:")) authorization = line.mid(14).trimmed();
        }
        {
            std::lock_guard lock(m_mutex);
            m_seen.push_back({path.toStdString(), authorization.toStdString()});
        }
        int status = 404;
        QByteArray body = R"({"error":"not found"})";
        if (path == "/health/ready") {
            status = 200;
            body = R"({"status":"ready"})";
        } else if (path == "/v1/me") {
            const bool valid = authorization == "Bearer " + kToken;
            status = valid ? 200 : 401;
            body = valid ? R"({"id":"u1","email":"a@b.cn"})" : R"({"error":"unauthorized"})";
        }
        const QByteArray reply =
            "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: application/json\r\n" +
            "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        ::write(client, reply.constData(), size_t(reply.size()));
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<Seen> m_seen;
};

struct SelfTestRun {
    int exitCode = -1;
    QString output;
};

SelfTestRun runSelfTest(quint16 port)
{
    QProcess voxbee;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VOXBEE_SELF_TEST_BASE_URL"), QStringLiteral("http://127.0.0.1:%1").arg(port));
    env.insert(QStringLiteral("VOXBEE_SELF_TEST_ALLOW_HTTP"), QStringLiteral("1"));
    env.insert(QStringLiteral("VOXBEE_SELF_TEST_TOKEN"), QString::fromUtf8(kToken));
    env.remove(QStringLiteral("VOXBEE_SELF_TEST_CHAT"));
    env.remove(QStringLiteral("VOXBEE_SELF_TEST_TTS"));
    voxbee.setProcessEnvironment(env);
    voxbee.setProcessChannelMode(QProcess::MergedChannels);
    voxbee.start(TestHelpers::binary(QStringLiteral("voxbee")), {QStringLiteral("--backend-self-test")});
    EXPECT_TRUE(voxbee.waitForFinished(120000));
    return {voxbee.exitStatus() == QProcess::NormalExit ? voxbee.exitCode() : -1, QString::fromUtf8(voxbee.readAll())};
}

TEST(BackendSelfTestE2E, PassesAgainstARunningBackend)
{
    TinyBackend backend;
    const SelfTestRun run = runSelfTest(backend.port());
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("前后端自检全部通过"))) << run.output.toStdString();
    for (const char* line :
         {"通过：本地开发允许使用 HTTP", "通过：后台就绪接口", "通过：未登录接口被拒绝", "通过：登录令牌有效"}) {
        EXPECT_TRUE(run.output.contains(QString::fromUtf8(line))) << line << "\n" << run.output.toStdString();
    }
    EXPECT_FALSE(run.output.contains(QString::fromUtf8(kToken))) << "the token is never printed";

    // The backend really was asked: /v1/me once without and once with the token.
    std::vector<std::string> me;
    for (const auto& seen : backend.seen()) {
        if (seen.path == "/v1/me") me.push_back(seen.authorization);
    }
    EXPECT_EQ(me, (std::vector<std::string>{"", "Bearer " + kToken.toStdString()}));
}

TEST(BackendSelfTestE2E, FailsWhenTheBackendIsDown)
{
    quint16 port = 0;
    {
        TinyBackend gone;
        port = gone.port();
    }
    const SelfTestRun run = runSelfTest(port);
    EXPECT_NE(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("失败：后台就绪接口"))) << run.output.toStdString();
    EXPECT_TRUE(run.output.trimmed().endsWith(QStringLiteral("前后端自检失败"))) << run.output.toStdString();
}

} // namespace
