#pragma once

#include <QByteArray>

// Decodes a "Transfer-Encoding: chunked" request body as its bytes arrive.
// `feed` returns how many of the given bytes it used; bytes after the final
// chunk belong to the next request and are left alone.
class ChunkedDecoder {
public:
    enum class State { readingSize, readingData, readingDataEnd, readingTrailer, done, failed };

    explicit ChunkedDecoder(qint64 maxBodyBytes) : m_maxBodyBytes(maxBodyBytes) {}

    qsizetype feed(const QByteArray& data);

    State state() const { return m_state; }
    bool isDone() const { return m_state == State::done; }
    bool failed() const { return m_state == State::failed; }
    // Whether the failure was a body over the limit (413) rather than bad framing (400).
    bool tooLarge() const { return m_tooLarge; }
    const QByteArray& body() const { return m_body; }
    QByteArray takeBody() { return std::move(m_body); }

private:
    bool takeLine(const QByteArray& data, qsizetype& pos, QByteArray* line);

    qint64 m_maxBodyBytes;
    State m_state = State::readingSize;
    QByteArray m_line; // partial size or trailer line
    qint64 m_remaining = 0;
    QByteArray m_body;
    bool m_tooLarge = false;
};
