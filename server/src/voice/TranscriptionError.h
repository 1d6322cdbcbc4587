#pragma once

#include <QString>

// Why an utterance got no transcript from the transcription service (or was
// never sent to it). The description is what the client shows the user.
class TranscriptionError {
public:
    enum class Kind { connectionFailed, timedOut, httpStatus, unreadableReply, audioTooLong };

    static TranscriptionError connectionFailed() { return TranscriptionError(Kind::connectionFailed, 0); }
    static TranscriptionError timedOut() { return TranscriptionError(Kind::timedOut, 0); }
    static TranscriptionError httpStatus(int status) { return TranscriptionError(Kind::httpStatus, status); }
    static TranscriptionError unreadableReply() { return TranscriptionError(Kind::unreadableReply, 0); }
    static TranscriptionError audioTooLong() { return TranscriptionError(Kind::audioTooLong, 0); }

    Kind kind() const { return m_kind; }
    int status() const { return m_status; } // httpStatus only

    QString description() const;

    friend bool operator==(const TranscriptionError&, const TranscriptionError&) = default;

private:
    TranscriptionError(Kind kind, int status) : m_kind(kind), m_status(status) {}
    Kind m_kind;
    int m_status;
};
