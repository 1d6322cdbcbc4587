// The desktop program's backend self-test against the real voxbee-server:
// both binaries as shipped, talking over the loopback.
#include "RunningServer.h"
#include "support/TestHelpers.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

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
