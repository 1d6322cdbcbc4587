#include "http/ChunkedDecoder.h"

namespace {
constexpr qsizetype kMaxLine = 4096;

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

bool ChunkedDecoder::takeLine(const QByteArray& data, qsizetype& pos, QByteArray* line)
{
    const qsizetype nl = data.indexOf('\n', pos);
    if (nl < 0) {
        m_line.append(data.mid(pos));
        pos = data.size();
        if (m_line.size() > kMaxLine) m_state = State::failed;
        return false;
    }
    m_line.append(data.mid(pos, nl - pos));
    pos = nl + 1;
    if (m_line.endsWith('\r')) m_line.chop(1);
    if (m_line.size() > kMaxLine) {
        m_state = State::failed;
        return false;
    }
    *line = std::move(m_line);
    m_line.clear();
    return true;
}

qsizetype ChunkedDecoder::feed(const QByteArray& data)
{
    qsizetype pos = 0;
    while (pos < data.size() && m_state != State::done && m_state != State::failed) {
        switch (m_state) {
        case State::readingSize: {
            QByteArray line;
            if (!takeLine(data, pos, &line)) break;
            const qsizetype semicolon = line.indexOf(';'); // chunk extensions are ignored
            const QByteArray digits = (semicolon < 0 ? line : line.left(semicolon)).trimmed();
            if (digits.isEmpty() || digits.size() > 15) {
                m_state = State::failed;
                break;
            }
            qint64 size = 0;
            for (char c : digits) {
                const int v = hexValue(c);
                if (v < 0) {
                    m_state = State::failed;
                    break;
                }
                size = size * 16 + v;
            }
            if (m_state == State::failed) break;
            if (size > m_maxBodyBytes - m_body.size()) {
                m_tooLarge = true;
                m_state = State::failed;
                break;
            }
            m_remaining = size;
            m_state = size == 0 ? State::readingTrailer : State::readingData;
            break;
        }
        case State::readingData: {
            const qsizetype take = qsizetype(qMin<qint64>(m_remaining, data.size() - pos));
            m_body.append(data.constData() + pos, take);
            pos += take;
            m_remaining -= take;
            if (m_remaining == 0) m_state = State::readingDataEnd;
            break;
        }
        case State::readingDataEnd: {
            QByteArray line;
            if (!takeLine(data, pos, &line)) break;
            m_state = line.isEmpty() ? State::readingSize : State::failed;
            break;
        }
        case State::readingTrailer: {
            QByteArray line;
            if (!takeLine(data, pos, &line)) break;
            if (line.isEmpty()) m_state = State::done; // trailer fields are read and dropped
            break;
        }
        case State::done:
        case State::failed:
            break;
        }
    }
    return pos;
}
