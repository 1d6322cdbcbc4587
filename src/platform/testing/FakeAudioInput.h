#pragma once

#include "platform/AudioInput.h"

#include <mutex>

// A scripted microphone: the test feeds buffers with `capture`, which calls
// the tap like the audio thread would.
class FakeAudioInput : public AudioInput {
public:
    AudioFormat format{48000, 1, AudioFormat::SampleType::int16};
    std::optional<QString> startError;
    bool accessGranted = true;
    int startCount = 0;
    int stopCount = 0;
    int tapBufferFrames = 0;

    AudioFormat inputFormat() override { return format; }
    void installTap(int bufferFrames, Tap tap) override
    {
        std::lock_guard lock(m_mutex);
        tapBufferFrames = bufferFrames;
        m_tap = std::move(tap);
    }
    void removeTap() override
    {
        std::lock_guard lock(m_mutex);
        m_tap = {};
    }
    std::optional<QString> start() override
    {
        ++startCount;
        if (startError) return startError;
        m_running = true;
        return std::nullopt;
    }
    bool isRunning() const override { return m_running; }
    void stop() override
    {
        ++stopCount;
        m_running = false;
    }
    void requestAccess(std::function<void(bool)> completion) override { completion(accessGranted); }

    bool hasTap() const
    {
        std::lock_guard lock(m_mutex);
        return bool(m_tap);
    }
    // Delivers one buffer to the tap (only while running, as a real device would).
    void capture(const QByteArray& frames)
    {
        Tap tap;
        {
            std::lock_guard lock(m_mutex);
            tap = m_tap;
        }
        if (m_running && tap) tap(frames);
    }

private:
    mutable std::mutex m_mutex;
    Tap m_tap;
    bool m_running = false;
};
