#pragma once

#include "platform/PCMOutput.h"

#include <QAudioFormat>
#include <QPointer>

#include <deque>

class QAudioSink;
class QTimer;
class PCMChunkSource;

// PCMOutput on a QAudioSink (PulseAudio) in pull mode. While running, the
// sink is fed silence whenever no chunk waits, so the stream clock never
// stalls: every byte handed to the sink has a fixed position in the stream,
// and a chunk counts as played once the sink's processed time has passed the
// position of its last byte.
class QtPCMOutput : public PCMOutput {
public:
    QtPCMOutput(int sampleRate, int channelCount);
    ~QtPCMOutput() override;

    int sampleRate() const override { return m_format.sampleRate(); }
    int channelCount() const override { return m_format.channelCount(); }
    std::optional<QString> start() override;
    bool isRunning() const override;
    void schedule(const QByteArray& pcm, std::function<void()> played) override;
    void stop() override;

private:
    void reportPlayed();

    QAudioFormat m_format;
    PCMChunkSource* m_source;
    QPointer<QAudioSink> m_sink;
    QTimer* m_progress;
};

class QtPCMOutputFactory : public PCMOutputFactory {
public:
    std::unique_ptr<PCMOutput> makeOutput(int sampleRate, int channelCount) override
    {
        return std::make_unique<QtPCMOutput>(sampleRate, channelCount);
    }
};
