#pragma once

#include "platform/Result.h"

#include <QString>

#include <functional>
#include <optional>

// What the assistant drives, whichever recogniser it chose. Every callback
// runs on the main thread; one recording ends with exactly one of `onFinal`
// and `onError`, unless it is cancelled.
class SpeechRecognizing {
public:
    virtual ~SpeechRecognizing() = default;

    std::function<void(const QString& text)> onTranscript; // the text recognised so far
    std::function<void(const QString& text)> onFinal;      // the final text
    std::function<void(const QString& message)> onError;   // a user-facing message

    // `granted`, or a message saying what is missing. Any thread.
    virtual void requestPermissions(std::function<void(bool granted, std::optional<QString> message)> completion) = 0;
    // Starts a recording; the failure's user-facing text when it cannot.
    virtual Result<Unit, QString> start() = 0;
    // Ends the utterance: `onFinal` or `onError` follows.
    virtual void stop() = 0;
    // Abandons the recording silently: no further callbacks.
    virtual void cancel() = 0;
    // Whether this recogniser can work on this machine at all; one that may
    // still fail for a passing reason (the network) says yes.
    virtual bool canRecognize() const { return true; }
};
