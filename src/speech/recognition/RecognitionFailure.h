#pragma once

#include "speech/recognition/ASRError.h"
#include "speech/recognition/VolcengineRecognizerError.h"

#include <QString>

#include <variant>

// Any failure of a cloud recognition session: a protocol or transport error,
// the JSON reader's own error for a malformed response, or a recogniser-level
// error such as not being signed in.
class RecognitionFailure {
public:
    struct JsonReadError {
        QString message; // the reader's description
        friend bool operator==(const JsonReadError&, const JsonReadError&) = default;
    };

    RecognitionFailure(ASRError error) : m_error(std::move(error)) {}
    RecognitionFailure(VolcengineRecognizerError error) : m_error(error) {}
    RecognitionFailure(JsonReadError error) : m_error(std::move(error)) {}

    const ASRError* asrError() const { return std::get_if<ASRError>(&m_error); }
    const VolcengineRecognizerError* recognizerError() const
    {
        return std::get_if<VolcengineRecognizerError>(&m_error);
    }
    const JsonReadError* jsonReadError() const { return std::get_if<JsonReadError>(&m_error); }

    QString description() const;

    friend bool operator==(const RecognitionFailure&, const RecognitionFailure&) = default;

private:
    std::variant<ASRError, VolcengineRecognizerError, JsonReadError> m_error;
};
