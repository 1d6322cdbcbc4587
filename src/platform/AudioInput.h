#pragma once

#include "platform/AudioFormat.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The microphone. Capture runs on the platform's audio thread and hands every
// buffer, in the device's own format, to the installed tap.
class AudioInput {
public:
    virtual ~AudioInput() = default;

    using Tap = std::function<void(const QByteArray& interleavedFrames)>;

    // The input device's format; a sample rate of 0 when there is no device.
    virtual AudioFormat inputFormat() = 0;
    // Replaces any tap; buffers hold about `bufferFrames` frames each.
    virtual void installTap(int bufferFrames, Tap tap) = 0;
    virtual void removeTap() = 0;
    // Starts capturing; the error text when the device cannot start.
    virtual std::optional<QString> start() = 0;
    virtual bool isRunning() const = 0;
    virtual void stop() = 0;
    // The user's permission to record; the completion may run on any thread.
    virtual void requestAccess(std::function<void(bool granted)> completion) = 0;
};
