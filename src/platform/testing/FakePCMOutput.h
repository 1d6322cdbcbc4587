#pragma once

#include "platform/PCMOutput.h"

#include <deque>
#include <vector>

// A sound output the test plays by hand: `playNext()` finishes the oldest
// scheduled chunk as if the device had played it.
class FakePCMOutput : public PCMOutput {
public:
    FakePCMOutput(int rate = 24000, int channels = 1) : rate(rate), channels(channels) {}

    int sampleRate() const override { return rate; }
    int channelCount() const override { return channels; }

    std::optional<QString> start() override
    {
        ++startCount;
        if (startError) return startError;
        running = true;
        return std::nullopt;
    }
    bool isRunning() const override { return running; }

    void schedule(const QByteArray& pcm, std::function<void()> played) override
    {
        chunks.push_back(pcm);
        m_pending.push_back(std::move(played));
    }

    void stop() override
    {
        ++stopCount;
        running = false;
        m_pending.clear();
    }

    // Plays the oldest scheduled chunk to its end; false when nothing waits.
    bool playNext()
    {
        if (!running || m_pending.empty()) return false;
        auto played = std::move(m_pending.front());
        m_pending.pop_front();
        if (played) played();
        return true;
    }
    std::size_t waitingCount() const { return m_pending.size(); }

    int rate;
    int channels;
    std::optional<QString> startError; // start() fails with it while set
    bool running = false;
    int startCount = 0;
    int stopCount = 0;
    std::vector<QByteArray> chunks; // everything ever scheduled

private:
    std::deque<std::function<void()>> m_pending;
};

// Hands out FakePCMOutputs and keeps them for the test.
class FakePCMOutputFactory : public PCMOutputFactory {
public:
    std::unique_ptr<PCMOutput> makeOutput(int sampleRate, int channelCount) override
    {
        auto output = std::make_unique<Handle>(sampleRate, channelCount, this);
        outputs.push_back(output.get());
        return output;
    }
    FakePCMOutput* latest() const { return outputs.empty() ? nullptr : outputs.back(); }

    std::vector<FakePCMOutput*> outputs; // alive as long as their owner keeps them

private:
    struct Handle : FakePCMOutput {
        Handle(int r, int c, FakePCMOutputFactory* f) : FakePCMOutput(r, c), factory(f) {}
        ~Handle() override { std::erase(factory->outputs, this); }
        FakePCMOutputFactory* factory;
    };
};
