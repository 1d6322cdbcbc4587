#include "service/ServerLog.h"

#include <QDateTime>

#include <atomic>
#include <cstdio>

namespace {
std::atomic<bool> g_quiet{false};
}

namespace ServerLog {

void log(const QString& message)
{
    if (g_quiet.load()) return;
    const QByteArray line =
        QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() + ' ' + message.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void setQuiet(bool quiet)
{
    g_quiet.store(quiet);
}

} // namespace ServerLog
