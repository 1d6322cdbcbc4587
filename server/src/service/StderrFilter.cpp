#include "service/StderrFilter.h"

#include "service/ServerLog.h"

#include <QElapsedTimer>

#include <thread>
#include <unistd.h>
#include <utility>

namespace {
// Distinct lines remembered; past this every new line is logged again.
constexpr int kRemembered = 256;
constexpr qsizetype kLongestLine = 2000;
} // namespace

QStringList StderrFilter::take(const QByteArray& bytes)
{
    QStringList out;
    m_partial += bytes;
    qsizetype end;
    while ((end = m_partial.indexOf('\n')) >= 0 || m_partial.size() > kLongestLine) {
        if (end < 0) end = kLongestLine;
        const QByteArray line = m_partial.left(end).trimmed();
        m_partial.remove(0, end + 1);
        if (line.isEmpty()) continue;
        if (m_seen.contains(line)) {
            ++m_repeats;
            continue;
        }
        if (m_seen.size() >= kRemembered) m_seen.clear();
        m_seen.insert(line);
        out << QStringLiteral("外部库输出：%1（相同的内容之后只计次数）").arg(QString::fromUtf8(line));
    }
    return out;
}

int StderrFilter::takeRepeats()
{
    return std::exchange(m_repeats, 0);
}

void StderrFilter::install()
{
    int fds[2];
    const int realStderr = ::dup(2);
    if (realStderr < 0 || ::pipe(fds) != 0) return;
    ServerLog::setOutputDescriptor(realStderr);
    ::dup2(fds[1], 2);
    ::close(fds[1]);
    std::thread([reader = fds[0]] {
        StderrFilter filter;
        QElapsedTimer sinceSummary;
        sinceSummary.start();
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(reader, buffer, sizeof buffer)) > 0) {
            for (const QString& line : filter.take(QByteArray(buffer, n)))
                ServerLog::log(line);
            if (sinceSummary.elapsed() > 60000) {
                sinceSummary.restart();
                if (const int repeats = filter.takeRepeats(); repeats > 0) {
                    ServerLog::log(QStringLiteral("外部库输出：上一分钟重复的内容又出现了 %1 次").arg(repeats));
                }
            }
        }
    }).detach();
}
