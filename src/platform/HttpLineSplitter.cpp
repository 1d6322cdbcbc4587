#include "platform/HttpLineSplitter.h"

void HttpLineSplitter::feed(const QByteArray& chunk)
{
    if (m_finished) return;
    qsizetype start = 0;
    const qsizetype size = chunk.size();
    if (m_afterCR && size > 0) {
        // The LF of a CRLF split across two chunks.
        if (chunk.at(0) == '\n') start = 1;
        m_afterCR = false;
    }
    for (qsizetype i = start; i < size; ++i) {
        const char c = chunk.at(i);
        if (c != '\n' && c != '\r') continue;
        m_partial.append(chunk.constData() + start, i - start);
        m_lines.push_back(std::move(m_partial));
        m_partial = QByteArray();
        if (c == '\r') {
            if (i + 1 < size) {
                if (chunk.at(i + 1) == '\n') ++i;
            } else {
                m_afterCR = true;
            }
        }
        start = i + 1;
    }
    if (start < size) m_partial.append(chunk.constData() + start, size - start);
}

void HttpLineSplitter::finish()
{
    if (m_finished) return;
    m_finished = true;
    if (!m_partial.isEmpty()) m_lines.push_back(std::move(m_partial));
    m_partial = QByteArray();
}

std::optional<QByteArray> HttpLineSplitter::takeLine()
{
    if (m_lines.empty()) return std::nullopt;
    QByteArray line = std::move(m_lines.front());
    m_lines.pop_front();
    return line;
}
