#pragma once

#include <QString>

// Why the system recogniser could not start.
class SpeechRecognizerError {
public:
    enum Kind { unavailable, audioInputUnavailable };

    SpeechRecognizerError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    QString description() const;

private:
    Kind m_kind;
};
