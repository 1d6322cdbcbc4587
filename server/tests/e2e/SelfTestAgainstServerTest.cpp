// The desktop program's backend self-test against the real voxbee-server:
// both binaries as shipped, talking over the loopback.
#include "support/TestHelpers.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// voxbee-server on a free loopback port with its own SQLite file, codes
// echoed (no mail server) and the offline answerer (no chat service).
class RunningServer {
public:
    RunningServer()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name : env.keys()) {
            if (name.startsWith(QLatin1String("VOXBEE_SERVER_"))) env.remove(name);
        }
        m_process.setProcessEnvironment(env);
        m_process.start(TestHelpers::binary(QStringLiteral("voxbee-server")),
                        {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                         QStringLiteral("0"), QStringLiteral("--data-dir"), m_dataDir.path()});
        // The start line names the port the system gave.
        static const QRegularExpression started(QStringLiteral("柚柚后台已启动：http://127\\.0\\.0\\.1:(\\d+)"));
        TestHelpers::waitUntil(
            [&] {
                m_process.waitForReadyRead(100);
                m_log += QString::fromUtf8(m_process.readAllStandardError());
                if (const auto m = started.match(m_log); m.hasMatch()) m_port = m.captured(1).toUShort();
                return m_port != 0 || m_process.state() == QProcess::NotRunning;
            },
            30000);
    }

    ~RunningServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) m_process.kill();
    }

    quint16 port() const { return m_port; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString log()
    {
        m_log += QString::fromUtf8(m_process.readAllStandardError());
        return m_log;
    }
    // Stops on SIGTERM; true when it ended on its own with status 0.
    bool stopsCleanly()
    {
        m_process.terminate();
        return m_process.waitForFinished(10000) && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }

private:
    QTemporaryDir m_dataDir;
    QProcess m_process;
    QString m_log;
    quint16 m_port = 0;
};

// The development code the server echoes for `email`.
QString requestDevCode(const QString& baseUrl, const QString& email)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(baseUrl + QStringLiteral("/v1/auth/email/request-code")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply = network.post(request, QJsonDocument(QJsonObject{{QStringLiteral("email"), email}}).toJson());
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->isFinished() ? reply->readAll() : QByteArray();
    reply->deleteLater();
    return QJsonDocument::fromJson(body).object().value(QStringLiteral("devCode")).toString();
}

struct SelfTestRun {
    int exitCode = -1;
    QString output;
};

SelfTestRun runSelfTest(const QString& baseUrl, const QString& email, const QString& code)
{
    QProcess voxbee;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("VOXBEE_SELF_TEST_TOKEN"));
    env.insert(QStringLiteral("VOXBEE_SELF_TEST_BASE_URL"), baseUrl);
    env.insert(QStringLiteral("VOXBEE_SELF_TEST_ALLOW_HTTP"), QStringLiteral("1"));
    env.insert(QStringLiteral("VOXBEE_SELF_TEST_CHAT"), QStringLiteral("1"));
    env.insert(QStringLiteral("VOXBEE_SELF_TEST_TTS"), QStringLiteral("1"));
    env.insert(QStringLiteral("VOXBEE_SELF_TEST_EMAIL"), email);
    env.insert(QStringLiteral("VOXBEE_SELF_TEST_CODE"), code);
    voxbee.setProcessEnvironment(env);
    voxbee.setProcessChannelMode(QProcess::MergedChannels);
    voxbee.start(TestHelpers::binary(QStringLiteral("voxbee")), {QStringLiteral("--backend-self-test")});
    EXPECT_TRUE(voxbee.waitForFinished(120000));
    return {voxbee.exitStatus() == QProcess::NormalExit ? voxbee.exitCode() : -1, QString::fromUtf8(voxbee.readAll())};
}

TEST(SelfTestAgainstServer, EveryCheckPassesWithSignInQuestionAndSpeech)
{
    RunningServer server;
    ASSERT_NE(server.port(), 0) << server.log().toStdString();
    const QString email = QStringLiteral("selftest@example.com");
    const QString code = requestDevCode(server.baseUrl(), email);
    ASSERT_EQ(code.size(), 6) << server.log().toStdString();

    const SelfTestRun run = runSelfTest(server.baseUrl(), email, code);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.trimmed().endsWith(QStringLiteral("前后端自检全部通过"))) << run.output.toStdString();
    for (const char* line :
         {"通过：本地开发允许使用 HTTP", "通过：后台就绪接口", "通过：未登录接口被拒绝", "通过：邮箱验证码登录",
          "通过：登录令牌有效", "通过：后台问答自检，片段=", "通过：后台语音自检，音频字节="}) {
        EXPECT_TRUE(run.output.contains(QString::fromUtf8(line))) << line << "\n" << run.output.toStdString();
    }
    EXPECT_FALSE(run.output.contains(QStringLiteral("失败："))) << run.output.toStdString();

    // The code signed in once and is used up; the server never wrote it down.
    EXPECT_FALSE(server.log().contains(code)) << server.log().toStdString();
    EXPECT_TRUE(server.stopsCleanly()) << server.log().toStdString();
}

TEST(SelfTestAgainstServer, AWrongCodeFailsTheRunWithTheServersWords)
{
    RunningServer server;
    ASSERT_NE(server.port(), 0) << server.log().toStdString();
    const QString email = QStringLiteral("wrong@example.com");
    const QString code = requestDevCode(server.baseUrl(), email);
    ASSERT_EQ(code.size(), 6);
    const QString wrong = QStringLiteral("%1").arg((code.toInt() + 1) % 1000000, 6, 10, QLatin1Char('0'));

    const SelfTestRun run = runSelfTest(server.baseUrl(), email, wrong);
    EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("失败：邮箱验证码登录（状态 401："))) << run.output.toStdString();
    // Without a token the question and the speech are refused as an expired login.
    EXPECT_TRUE(run.output.contains(QStringLiteral("失败：后台问答自检（状态 401"))) << run.output.toStdString();
    EXPECT_TRUE(run.output.trimmed().endsWith(QStringLiteral("前后端自检失败"))) << run.output.toStdString();
}

} // namespace
