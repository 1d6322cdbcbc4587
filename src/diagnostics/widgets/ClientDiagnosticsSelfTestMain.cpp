// The entry of the "--diagnostics-self-test" run mode: a temporary folder
// and an ini file of its own for every check, so the user's files and
// defaults stay untouched.
#include "diagnostics/ClientDiagnosticsSelfTest.h"
#include "platform/linux/QtSettings.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

int ClientDiagnosticsSelfTest::run(const QStringList&)
{
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/voxbee-diagnostics-self-test-XXXXXX"));
    auto print = [](const QString& line) {
        std::puts(line.toUtf8().constData());
        std::fflush(stdout);
    };
    if (!work.isValid()) {
        print(QStringLiteral("❌ 无法创建临时目录"));
        return 1;
    }
    Environment environment;
    environment.workDirectory = work.path();
    environment.makeDefaults = [root = work.path()](const QString& name) {
        return std::make_shared<QtSettings>(root + QLatin1Char('/') + name + QStringLiteral(".ini"));
    };
    environment.print = print;
    return ClientDiagnosticsSelfTest(std::move(environment)).runAll() ? 0 : 1;
}
