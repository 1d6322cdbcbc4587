#include "core/AppLog.h"

#include "platform/XdgDirectories.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <cstdio>
#include <mutex>

namespace {

struct LogState {
    std::mutex lock;
    bool pathKnown = false;
    QString path;
    std::function<QDateTime()> clock;
    bool mirror = true;
    bool toFile = true;
};

// The log holds the user's questions and answers: only its owner may read it.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

LogState& state()
{
    static LogState s;
    return s;
}

// Called with the lock held.
const QString& pathLocked(LogState& s)
{
    if (!s.pathKnown) {
        const QString folder = XdgDirectories::logFolder(QProcessEnvironment::systemEnvironment());
        QDir().mkpath(folder); // a failure shows up as a failed open below
        s.path = folder + QStringLiteral("/Voxbee.log");
        s.pathKnown = true;
    }
    return s.path;
}

QDateTime nowLocked(const LogState& s)
{
    return s.clock ? s.clock() : QDateTime::currentDateTime();
}

} // namespace

namespace AppLog {

QByteArray formatLine(const QDateTime& at, const QString& message)
{
    return (QStringLiteral("[") + at.toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz")) + QStringLiteral("] ") +
            message + QLatin1Char('\n'))
        .toUtf8();
}

QString maskedEmail(const QString& email)
{
    const QString trimmed = email.trimmed();
    if (trimmed.isEmpty()) return {};
    const qsizetype at = trimmed.lastIndexOf(QLatin1Char('@'));
    const QString local = at < 0 ? trimmed : trimmed.left(at);
    const QString domain = at < 0 ? QString() : trimmed.mid(at);
    // The first character whole, even outside the basic plane.
    const qsizetype first = local.isEmpty() ? 0 : (local.at(0).isHighSurrogate() && local.size() > 1 ? 2 : 1);
    return local.left(first) + QStringLiteral("***") + domain;
}

QString timingMessage(const QString& label, std::optional<double> secondsSince)
{
    QString message = QStringLiteral("时间点：") + label;
    if (secondsSince) message += QString::asprintf("，识别完成起 %.2f 秒", *secondsSince);
    return message;
}

void log(const QString& message)
{
    LogState& s = state();
    std::lock_guard guard(s.lock);
    const QByteArray line = formatLine(nowLocked(s), message);
    if (s.mirror) {
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    }
    if (!s.toFile) return;
    QFile file(pathLocked(s));
    // Open, append, close on every call: the file is complete after each line,
    // even if the process dies right after.
    if (file.exists() && file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(line);
        file.close();
    } else {
        QFile fresh(pathLocked(s));
        if (fresh.open(QIODevice::WriteOnly | QIODevice::Truncate, kOwnerOnly)) {
            fresh.write(line);
            fresh.close();
        }
    }
}

void timing(const QString& label, const std::optional<QDateTime>& since)
{
    std::optional<double> seconds;
    if (since) {
        QDateTime now;
        {
            LogState& s = state();
            std::lock_guard guard(s.lock);
            now = nowLocked(s);
        }
        seconds = since->msecsTo(now) / 1000.0;
    }
    log(timingMessage(label, seconds));
}

void emptyLogFile()
{
    LogState& s = state();
    std::lock_guard guard(s.lock);
    QFile file(pathLocked(s));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate, kOwnerOnly)) file.close();
    // A log made by an earlier version may still be readable by others.
    file.setPermissions(kOwnerOnly);
}

QString logFilePath()
{
    LogState& s = state();
    std::lock_guard guard(s.lock);
    return pathLocked(s);
}

void setLogFilePath(const QString& path)
{
    LogState& s = state();
    std::lock_guard guard(s.lock);
    s.path = path;
    s.pathKnown = !path.isEmpty();
}

void setClock(std::function<QDateTime()> clock)
{
    LogState& s = state();
    std::lock_guard guard(s.lock);
    s.clock = std::move(clock);
}

void setFileEnabled(bool on)
{
    LogState& s = state();
    std::lock_guard guard(s.lock);
    s.toFile = on;
}

void setMirrorToStandardError(bool on)
{
    LogState& s = state();
    std::lock_guard guard(s.lock);
    s.mirror = on;
}

} // namespace AppLog
