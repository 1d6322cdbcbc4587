#pragma once

#include <QByteArray>
#include <QSet>
#include <QStringList>

// What libraries print on standard error (espeak-ng warns on every sentence
// it finds odd) goes through here into the log: each distinct line once,
// then only how often it came again.
class StderrFilter {
public:
    // The log lines for `bytes` read from standard error; a line cut off at
    // the end waits for its rest.
    QStringList take(const QByteArray& bytes);
    // How often the lines already logged came again since the last call.
    int takeRepeats();

    // Points descriptor 2 at a pipe read by a thread of its own, which logs
    // through this filter; the log keeps the real standard error.
    static void install();

private:
    QByteArray m_partial;
    QSet<QByteArray> m_seen;
    int m_repeats = 0;
};
