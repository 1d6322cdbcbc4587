#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The service side of one bidirectional voice connection: reads the client's
// frames (start and finish the connection, start, cancel and finish a
// session, one sentence at a time), hands the sentences to a synthesizer one
// after the other and frames what comes back (sentence start, audio chunks,
// sentence end with its text, session finished). No I/O of its own: the
// owner wires `send`, `close` and `synthesize` to a socket and an engine.
//
// A frame that cannot be read, or one that does not fit the conversation so
// far, gets an error frame and closes the connection. A session the service
// cannot serve (busy, unsupported audio, a failed synthesis) gets "session
// failed" and the connection stays open for the next one.
class SynthesisSession {
public:
    struct Job {
        QString text;
        QString speaker;
        int sampleRate = 24000;
        QString session; // the session it belongs to
    };

    // Error codes of the error frames.
    static constexpr qint32 kUnreadableFrame = 45000001;
    static constexpr qint32 kOutOfOrder = 45000002;

    static constexpr int kMaxSentenceCharacters = 2000;
    static constexpr int kMaxWaitingSentences = 256;
    // Characters waiting to be spoken in one session.
    static constexpr int kMaxWaitingCharacters = 8000;
    static constexpr qsizetype kMaxChunkBytes = 9600; // 200 ms at 24 kHz

    std::function<void(const QByteArray& frame)> send;
    // The connection ends; nothing is sent after it.
    std::function<void(int closeCode)> close;
    // Starts one sentence; the owner answers with audio() and then sentenceDone().
    std::function<void(const Job& job)> synthesize;
    // The running sentence is no longer wanted; no answer is expected for it.
    std::function<void()> cancelSynthesis;
    // A ticket for a new session while the service has room, else nothing.
    // The session holds it until it ends.
    std::function<std::shared_ptr<void>()> admitSession;
    // Whether one more sentence may be spoken now (the speech rate limit).
    std::function<bool()> admitSentence;
    // A frame that did something (not an empty sentence): the client is
    // still there for a reason.
    std::function<void()> onActivity;

    explicit SynthesisSession(QString connectionID);
    ~SynthesisSession();

    void receive(const QByteArray& frame);
    void receiveText();
    void audio(const QByteArray& pcm);
    void sentenceDone(const Result<Unit, QString>& result);
    // The connection is gone: stop at once, answer nothing more.
    void abandon();

    bool isClosed() const { return m_closed; }
    bool isSynthesizing() const { return m_busy; }

private:
    void startSession(const QString& sessionID, const QByteArray& payload);
    void addSentence(const QByteArray& payload);
    void pump();
    void finishIfDone();
    void failSession(const QString& message);
    void endSession();
    void stopSynthesis();
    void refuse(qint32 code, const QString& message);
    void emitFrame(int messageType, qint32 event, const QByteArray& identifier, const QByteArray& payload);

    QByteArray m_connectionID;
    bool m_connectionStarted = false;
    bool m_closed = false;
    // The current session; empty when none runs.
    QString m_sessionID;
    QString m_speaker;
    int m_sampleRate = 24000;
    std::shared_ptr<void> m_ticket;
    QStringList m_waiting;
    qsizetype m_waitingCharacters = 0;
    QString m_current;
    bool m_busy = false;
    bool m_finishRequested = false;
};
