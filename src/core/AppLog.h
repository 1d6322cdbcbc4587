#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// The program's single log: plain lines "[HH:mm:ss.SSS] message" written to
// standard error and to Voxbee.log in the user's log folder, serialised by one
// lock. It never reports its own failures.
namespace AppLog {

void log(const QString& message);

// "时间点：<label>", followed, when `since` is given, by the seconds elapsed
// since that moment ("，识别完成起 1.23 秒").
void timing(const QString& label, const std::optional<QDateTime>& since = std::nullopt);

// Replaces the file with an empty one; called once at launch, before the
// first line of the run.
void emptyLogFile();

// The log file. Worked out from the environment on first use, when its folder
// is also created.
QString logFilePath();

// Tests point the log at their own file and clock; an empty path goes back
// to the default location.
void setLogFilePath(const QString& path);
void setClock(std::function<QDateTime()> clock); // empty restores the real clock
// Whether lines also go to standard error (on by default).
void setMirrorToStandardError(bool on);
// Whether lines go to the file (on by default). Command-line tools that run
// beside the program turn it off so that they leave its log alone.
void setFileEnabled(bool on);

// An e-mail address as the log may hold it: the local part cut after its
// first character ("m***@example.com").
QString maskedEmail(const QString& email);

// The line exactly as written for a message at a given time.
QByteArray formatLine(const QDateTime& at, const QString& message);
QString timingMessage(const QString& label, std::optional<double> secondsSince);

} // namespace AppLog
