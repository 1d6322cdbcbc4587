#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// A recognition "engine" for end-to-end tests: the service side of one
// recognition connection that hears nothing and always recognises the same
// configured text. The configuration request is answered with an empty
// result; every audio segment that carries sound reveals one more character
// of the text as a partial result; the last segment gets the last response
// with the whole text (or an empty text when no sound came at all).
// A frame that cannot be read or comes out of order gets an error frame and
// closes the connection. No I/O of its own.
class TestTranscriptSession {
public:
    static constexpr quint32 kUnreadableFrame = 45000001;
    static constexpr quint32 kOutOfOrder = 45000002;

    std::function<void(const QByteArray& frame)> send;
    std::function<void(int closeCode)> close;

    explicit TestTranscriptSession(QString transcript);

    void receive(const QByteArray& frame);
    void receiveText();

    bool isClosed() const { return m_closed; }

private:
    void respond(const QString& text, bool isLast, qint32 sequence);
    void refuse(quint32 code, const QString& message);

    QList<uint> m_transcript; // code points, so a partial never splits a character
    bool m_configured = false;
    bool m_ended = false;
    bool m_closed = false;
    int m_segmentsWithSound = 0;
    qint64 m_audioBytes = 0;
};
