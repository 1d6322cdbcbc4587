#pragma once

#include <QString>

// The server's log: one line per event on standard error, with a time stamp.
// Never given tokens, codes, passwords or mail bodies.
namespace ServerLog {
void log(const QString& message);
void setQuiet(bool quiet); // tests keep their output readable
// Where lines go instead of standard error (which may be captured, see StderrFilter).
void setOutputDescriptor(int fd);
} // namespace ServerLog
