#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Raw PCM (signed 16-bit little-endian, interleaved) to the sound output,
// chunk after chunk without gaps. Used from the main thread; `played`
// callbacks run there too.
class PCMOutput {
public:
    virtual ~PCMOutput() = default;

    virtual int sampleRate() const = 0;
    virtual int channelCount() const = 0;

    // Starts the device; what is scheduled, and what comes later, plays in
    // order. Nothing on success, else the device's error text.
    virtual std::optional<QString> start() = 0;
    virtual bool isRunning() const = 0;

    // Queues a chunk after everything already scheduled (also before
    // `start`). `played` runs once the device has really played the chunk's
    // last sample, not when the bytes were merely handed to a buffer.
    virtual void schedule(const QByteArray& pcm, std::function<void()> played) = 0;

    // Silences the output at once and forgets every scheduled chunk; their
    // `played` callbacks never run.
    virtual void stop() = 0;
};

class PCMOutputFactory {
public:
    virtual ~PCMOutputFactory() = default;
    virtual std::unique_ptr<PCMOutput> makeOutput(int sampleRate, int channelCount) = 0;
};
