#include "speech/output/StreamingPCMPlayer.h"

#include "core/AppLog.h"

#include <algorithm>
#include <cmath>

StreamingPCMPlayer::StreamingPCMPlayer(PCMOutputFactory& outputs, std::shared_ptr<MainQueue> mainQueue,
                                       double sampleRate)
    : m_output(outputs.makeOutput(int(std::lround(sampleRate)), 1)), m_mainQueue(std::move(mainQueue))
{
}

StreamingPCMPlayer::~StreamingPCMPlayer()
{
    m_generation.reset();
    if (m_output) m_output->stop();
}

void StreamingPCMPlayer::prepare()
{
    if (m_output && !m_output->isRunning()) m_output->start();
}

void StreamingPCMPlayer::enqueue(const QByteArray& pcm)
{
    if (pcm.size() < 2 || pcm.size() % 2 != 0) return;
    if (!m_output) return;

    m_scheduledBuffers += 1;
    std::weak_ptr<int> generation = m_generation;
    auto mainQueue = m_mainQueue;
    m_output->schedule(pcm, [this, generation, mainQueue] {
        mainQueue->post([this, generation] {
            if (generation.lock()) chunkPlayed();
        });
    });

    if (!m_isPlaying) {
        if (const auto error = m_output->start()) {
            // Scheduled chunks wait; the next chunk tries again.
            AppLog::log(QStringLiteral("PCM 播放器启动失败：") + *error);
            return;
        }
        m_isPlaying = true;
        if (onStarted) onStarted();
    }
}

void StreamingPCMPlayer::chunkPlayed()
{
    const int remaining = m_scheduledBuffers - 1;
    m_scheduledBuffers = std::max(remaining, 0);
    if (remaining < 1 && !m_wasStopped && onPlaybackIdle) onPlaybackIdle();
}

void StreamingPCMPlayer::stop()
{
    m_wasStopped = true;
    m_generation = std::make_shared<int>(0);
    if (m_output) m_output->stop();
    m_isPlaying = false;
    m_scheduledBuffers = 0;
    m_wasStopped = false;
}
