#include "service/ServerLog.h"

#include <QDateTime>

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {
std::atomic<bool> g_quiet{false};
std::atomic<int> g_output{-1};
} // namespace

namespace ServerLog {

void log(const QString& message)
{
    if (g_quiet.load()) return;
    const QByteArray line =
        QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() + ' ' + message.toUtf8() + '\n';
    if (const int fd = g_output.load(); fd >= 0) {
        // One write per line: lines from several threads do not interleave.
        [[maybe_unused]] const auto written = ::write(fd, line.constData(), size_t(line.size()));
        return;
    }
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void setOutputDescriptor(int fd)
{
    g_output.store(fd);
}

void setQuiet(bool quiet)
{
    g_quiet.store(quiet);
}

} // namespace ServerLog
