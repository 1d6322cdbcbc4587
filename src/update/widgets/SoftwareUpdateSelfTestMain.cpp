// The entry of the "--software-update-self-test" run mode: a temporary
// folder and an ini file of its own for every check.
#include "platform/linux/QtSettings.h"
#include "update/SoftwareUpdateSelfTest.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

int SoftwareUpdateSelfTest::run(const QStringList&)
{
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/voxbee-update-self-test-XXXXXX"));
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
    return SoftwareUpdateSelfTest(std::move(environment)).runAll() ? 0 : 1;
}
