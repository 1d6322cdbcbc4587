#pragma once

#include "platform/AudioFilePlayer.h"
#include "platform/linux/Mpg123Decoder.h"
#include "platform/PCMOutput.h"

#include <memory>

// Plays an MP3 file: decoded whole with libmpg123 on `open` (the previews are
// a few seconds long), then played through a PCMOutput.
class Mpg123AudioFilePlayer : public AudioFilePlayer {
public:
    explicit Mpg123AudioFilePlayer(std::shared_ptr<PCMOutputFactory> outputs);
    ~Mpg123AudioFilePlayer() override;

    std::optional<QString> open(const QString& path) override;
    bool prepareToPlay() override;
    bool play() override;
    void stop() override;
    bool isPlaying() const override { return m_playing; }
    double duration() const override { return m_audio ? m_audio->duration() : 0.0; }

private:
    std::shared_ptr<PCMOutputFactory> m_outputs;
    std::optional<Mpg123Decoder::DecodedAudio> m_audio;
    std::unique_ptr<PCMOutput> m_output;
    bool m_playing = false;
    std::shared_ptr<int> m_generation = std::make_shared<int>(0);
};

class Mpg123AudioFilePlayerFactory : public AudioFilePlayerFactory {
public:
    explicit Mpg123AudioFilePlayerFactory(std::shared_ptr<PCMOutputFactory> outputs) : m_outputs(std::move(outputs)) {}
    std::unique_ptr<AudioFilePlayer> makePlayer() override
    {
        return std::make_unique<Mpg123AudioFilePlayer>(m_outputs);
    }

private:
    std::shared_ptr<PCMOutputFactory> m_outputs;
};
