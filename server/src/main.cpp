#include "service/BackendServer.h"
#include "service/ServerConfig.h"
#include "service/ServerLog.h"
#include "service/StderrFilter.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}
} // namespace

int main(int argc, char** argv)
{
    // Qt's own event loop rather than GLib's: GLib wakes its loop with a
    // system call for every socket notifier added or removed, several times
    // per connection, and nothing here needs GLib.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("voxbee-server"));

    const auto config = ServerConfig::load(app.arguments(), QProcessEnvironment::systemEnvironment());
    if (!config) {
        std::fprintf(stderr, "%s\n", config.error().toUtf8().constData());
        return app.arguments().contains(QStringLiteral("--help")) || app.arguments().contains(QStringLiteral("-h")) ? 0
                                                                                                                    : 2;
    }

    // SIGTERM and SIGINT end the event loop, so open connections and the database close cleanly.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
            char byte;
            [[maybe_unused]] const auto got = ::read(g_signalPipe[0], &byte, 1);
            ServerLog::log(QStringLiteral("收到停止信号，正在退出"));
            QCoreApplication::quit();
        });
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }
    std::signal(SIGPIPE, SIG_IGN);
    // espeak-ng writes a warning to standard error for every odd sentence.
    StderrFilter::install();

    BackendServer server(config.value());
    if (const auto started = server.start(); !started) {
        ServerLog::log(QStringLiteral("启动失败：") + started.error());
        return 1;
    }
    return app.exec();
}
