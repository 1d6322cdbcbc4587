#pragma once

#include <QByteArray>

#include <deque>
#include <optional>

// Splits a byte stream into lines as chunks arrive. A line ends at LF, CR or
// CRLF; a CR that ends one chunk and an LF that starts the next are one line
// end, not two.
class HttpLineSplitter {
public:
    void feed(const QByteArray& chunk);
    // The stream has ended: a last line without an end becomes a line.
    void finish();

    bool hasLine() const { return !m_lines.empty(); }
    std::optional<QByteArray> takeLine();
    // Bytes of the line not yet ended.
    qsizetype pendingSize() const { return m_partial.size(); }

private:
    QByteArray m_partial;
    std::deque<QByteArray> m_lines;
    bool m_afterCR = false;
    bool m_finished = false;
};
