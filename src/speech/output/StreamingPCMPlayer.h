#pragma once

#include "platform/PCMOutput.h"
#include "platform/Queue.h"

#include <QByteArray>

#include <functional>
#include <memory>

// Plays streamed 16-bit mono PCM chunks back to back on one sound output,
// kept for the player's life across stops. `onStarted` fires when playback
// first starts; `onPlaybackIdle` each time everything scheduled has been
// played. Main thread only.
class StreamingPCMPlayer {
public:
    StreamingPCMPlayer(PCMOutputFactory& outputs, std::shared_ptr<MainQueue> mainQueue, double sampleRate = 24000);
    ~StreamingPCMPlayer();

    std::function<void()> onStarted;
    std::function<void()> onPlaybackIdle;

    // Opens the sound output ahead of the first chunk, so that the chunk is
    // heard without the device's start-up time. Nothing plays and nothing is
    // reported; a failure is left to the first chunk to report.
    void prepare();
    // Queues one chunk; a chunk under 2 bytes or of odd length is dropped.
    void enqueue(const QByteArray& pcm);
    // Silences playback at once and discards everything queued, without an
    // idle notice; the next chunk starts playback again.
    void stop();

    bool isPlaying() const { return m_isPlaying; }
    int scheduledBuffers() const { return m_scheduledBuffers; }

private:
    void chunkPlayed();

    std::unique_ptr<PCMOutput> m_output;
    std::shared_ptr<MainQueue> m_mainQueue;
    bool m_isPlaying = false;
    int m_scheduledBuffers = 0;
    bool m_wasStopped = false;
    // Replaced at every stop, so that completions of discarded chunks that are
    // already on their way to the main thread are ignored.
    std::shared_ptr<int> m_generation = std::make_shared<int>(0);
};
