#pragma once

#include <QString>

// Why the cloud recogniser could not start.
class VolcengineRecognizerError {
public:
    enum Kind { notLoggedIn, audioInputUnavailable, conversionUnavailable };

    VolcengineRecognizerError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    QString description() const;

    friend bool operator==(const VolcengineRecognizerError&, const VolcengineRecognizerError&) = default;

private:
    Kind m_kind;
};
