#pragma once

#include "platform/AudioInput.h"

#include <atomic>
#include <memory>
#include <mutex>

class QAudioSource;
class QIODevice;
class QtSerialQueue;

// The default input device through QAudioSource (PulseAudio on Linux),
// captured in the device's own preferred format on a thread of its own.
// Linux has no microphone permission to ask for; a missing device shows as
// a format without a sample rate.
class QtAudioInput : public AudioInput {
public:
    QtAudioInput();
    ~QtAudioInput() override;

    AudioFormat inputFormat() override;
    void installTap(int bufferFrames, Tap tap) override;
    void removeTap() override;
    std::optional<QString> start() override;
    bool isRunning() const override { return m_running; }
    void stop() override;
    void requestAccess(std::function<void(bool)> completion) override;

private:
    // On the capture thread.
    std::optional<QString> startOnThread();
    void stopOnThread();
    void readAvailable();

    std::shared_ptr<QtSerialQueue> m_thread;
    std::mutex m_tapMutex;
    Tap m_tap;
    int m_bufferFrames = 1024;
    std::atomic<bool> m_running{false};

    // Capture thread only.
    QAudioSource* m_source = nullptr;
    QIODevice* m_device = nullptr;
    AudioFormat m_format;
    QByteArray m_pending;
};
