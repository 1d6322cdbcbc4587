#include "platform/linux/SelfTestSandbox.h"

#include "platform/linux/QtSettings.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

namespace SelfTestSandbox {

int run(const QString& folderPrefix, const std::function<bool(SelfTestEnvironment)>& body)
{
    auto print = [](const QString& line) {
        std::puts(line.toUtf8().constData());
        std::fflush(stdout);
    };
    QTemporaryDir work(QDir::tempPath() + QLatin1Char('/') + folderPrefix + QStringLiteral("XXXXXX"));
    if (!work.isValid()) {
        print(QStringLiteral("❌ 无法创建临时目录"));
        return 1;
    }
    SelfTestEnvironment environment;
    environment.workDirectory = work.path();
    environment.makeDefaults = [root = work.path()](const QString& name) {
        return std::make_shared<QtSettings>(root + QLatin1Char('/') + name + QStringLiteral(".ini"));
    };
    environment.print = print;
    return body(std::move(environment)) ? 0 : 1;
}

} // namespace SelfTestSandbox
