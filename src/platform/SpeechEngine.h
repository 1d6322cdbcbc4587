#pragma once

#include "platform/AudioFormat.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// One running recognition over streamed audio.
class SpeechRecognitionTask {
public:
    virtual ~SpeechRecognitionTask() = default;
    // Audio as captured, in `format`; any thread.
    virtual void append(const QByteArray& frames, const AudioFormat& format) = 0;
    // No more audio follows.
    virtual void endAudio() = 0;
    // Deliver the final result for the audio so far.
    virtual void finish() = 0;
    // Stop without a result.
    virtual void cancel() = 0;
};

// The operating system's Mandarin ("zh-CN") speech recogniser.
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;

    struct Options {
        bool reportPartialResults = true;
        bool addPunctuation = true;
        bool dictation = true; // task hint
        bool requireOnDevice = false;
    };
    struct Recognition {
        QString text; // the best transcription
        bool isFinal = false;
    };
    // A result, an error text, or (rarely) both; called on the engine's thread.
    using ResultHandler = std::function<void(std::optional<Recognition> result, std::optional<QString> error)>;

    // Whether the user lets the program use speech recognition; any thread.
    virtual void requestAuthorization(std::function<void(bool authorized)> completion) = 0;
    // Whether the (online) service can be used now.
    virtual bool isAvailable() const = 0;
    virtual bool supportsOnDeviceRecognition() const = 0;
    virtual std::shared_ptr<SpeechRecognitionTask> startTask(const Options& options, ResultHandler handler) = 0;
};
