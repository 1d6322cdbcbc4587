#include "app/widgets/AppDelegate.h"

#include "app/AppLog.h"

AppDelegate::AppDelegate() = default;
AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    AppLog::emptyLogFile();
    // The version in this line is fixed; it does not follow the bundle.
    AppLog::log(QStringLiteral("柚柚 1.2.3 启动"));
    AppLog::log(QStringLiteral("启动完成，准备显示窗口"));
}

void AppDelegate::applicationWillTerminate() {}
