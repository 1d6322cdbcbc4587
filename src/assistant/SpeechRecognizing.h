#pragma once

#include <QString>

#include <functional>
#include <optional>

// What the assistant needs of a recogniser; the system recogniser and the
// cloud recogniser both offer it. Callbacks run on the main thread and each
// utterance ends with exactly one of `onFinal` or `onError`, unless it was
// cancelled.
class SpeechRecognizing {
public:
    virtual ~SpeechRecognizing() = default;

    std::function<void(const QString& text)> onTranscript; // the text recognised so far
    std::function<void(const QString& text)> onFinal;
    std::function<void(const QString& message)> onError; // a user-facing message

    // Asks for microphone (and recognition) access; `completion` gets whether
    // it was granted and, when there is one, a message for the user. It may
    // run on any thread.
    using PermissionCompletion = std::function<void(bool granted, const std::optional<QString>& message)>;
    virtual void requestPermissions(PermissionCompletion completion) = 0;

    // Starts listening. Nothing on success, else the error's description.
    virtual std::optional<QString> start() = 0;
    // Ends the utterance: `onFinal` or `onError` follows.
    virtual void stop() = 0;
    // Abandons the utterance; no callback follows.
    virtual void cancel() = 0;
};
