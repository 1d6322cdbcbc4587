// The entry of the "--backend-self-test" run mode: the self-test on the
// real HTTP transport and the main event loop.
#include "backend/BackendConfig.h"
#include "backend/BackendSelfTest.h"
#include "platform/linux/QtHttpTransport.h"
#include "platform/linux/QtMainQueue.h"
#include "speech/output/CloudVoiceReplayCheck.h"
#include "speech/recognition/RecognizerAutoFallback.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <cstdio>

namespace {

// Checks of other areas that need no backend; each returns nothing when it
// passes, else what went wrong. They run after the built-in error checks.
QList<BackendSelfTest::Check> extraChecks()
{
    return {
        {QStringLiteral("断网时增强识别自动降级系统识别"),
         []() -> std::optional<QString> {
             if (RecognizerAutoFallback::offlineFallbackHolds()) return std::nullopt;
             return QStringLiteral("断网时没有改用系统识别或缺少提示");
         }},
        {QStringLiteral("增强语音已播出的句子不重复回放"), [] { return CloudVoiceReplayCheck::run(); }},
    };
}

} // namespace

int BackendSelfTest::run(const QStringList&)
{
    Environment environment;
    environment.transport = QtHttpTransport::create();
    environment.mainQueue = std::make_shared<QtMainQueue>();
    environment.variable = [](const QString& name) -> std::optional<QString> {
        const QByteArray key = name.toLatin1();
        if (!qEnvironmentVariableIsSet(key.constData())) return std::nullopt;
        return qEnvironmentVariable(key.constData());
    };
    environment.waitUntil = [](const std::function<bool()>& done) {
        // The transport's own time-outs end every call well before this.
        QDeadlineTimer deadline(std::chrono::seconds(150));
        while (!done()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        return true;
    };
    environment.print = [](const QString& line) {
        std::puts(line.toUtf8().constData());
        std::fflush(stdout);
    };
    environment.defaultBaseURL = BackendConfig::baseURL();
    environment.extraChecks = extraChecks();
    BackendSelfTest selfTest(std::move(environment));
    return selfTest.runAll() ? 0 : 1;
}
