#pragma once

#include "platform/PCMOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>

#include <deque>
#include <memory>

class QAudioSink;
class QIODevice;
class QMediaDevices;
class QTimer;

// PCMOutput on one QAudioSink (PulseAudio) in push mode, opened by the first
// `start` and kept open across stops, so that later audio is heard without
// the stream's start-up time. Only about 40 ms are handed to the stream ahead
// of the playhead; the rest waits here, where `stop` can drop it at once.
// An idle stream gets no silence, so new audio never queues behind any.
// Chunks count as played by the stream's clock: each byte written plays
// right after the bytes before it, or at once when the stream had run dry.
class QtPCMOutput : public PCMOutput {
public:
    static constexpr int kBufferMs = 40;

    QtPCMOutput(int sampleRate, int channelCount);
    ~QtPCMOutput() override;

    int sampleRate() const override { return m_format.sampleRate(); }
    int channelCount() const override { return m_format.channelCount(); }
    std::optional<QString> start() override;
    bool isRunning() const override;
    void schedule(const QByteArray& pcm, std::function<void()> played) override;
    void stop() override;

private:
    struct Chunk {
        QByteArray data;
        qsizetype written = 0;
        std::function<void()> played;
    };
    struct Pending {
        qint64 endUs; // on m_clock: when its last byte has played
        std::function<void()> played;
    };

    void pump();
    void write(const QByteArray& bytes);
    // False when a chunk's callback destroyed this output.
    bool reportPlayed();
    void closeSink();
    bool isAudible() const;
    qint64 nowUs() const { return m_clock.nsecsElapsed() / 1000; }

    QAudioFormat m_format;
    QPointer<QAudioSink> m_sink;
    QIODevice* m_device = nullptr;
    QAudioDevice m_sinkDevice;
    bool m_outputsChanged = false;
    std::unique_ptr<QMediaDevices> m_devices;
    QTimer* m_timer;
    QElapsedTimer m_clock;
    qint64 m_streamEndUs = 0; // on m_clock: when everything written so far has played
    std::deque<Chunk> m_chunks;
    std::deque<Pending> m_pending;
    // Lets the report loop notice that a callback destroyed this output.
    std::shared_ptr<char> m_alive = std::make_shared<char>();
};

class QtPCMOutputFactory : public PCMOutputFactory {
public:
    std::unique_ptr<PCMOutput> makeOutput(int sampleRate, int channelCount) override
    {
        return std::make_unique<QtPCMOutput>(sampleRate, channelCount);
    }
};
