#include "platform/linux/Mpg123AudioFilePlayer.h"

#include "core/AppLog.h"

Mpg123AudioFilePlayer::Mpg123AudioFilePlayer(std::shared_ptr<PCMOutputFactory> outputs) : m_outputs(std::move(outputs))
{
}

Mpg123AudioFilePlayer::~Mpg123AudioFilePlayer()
{
    m_generation.reset();
    if (m_output) m_output->stop();
}

std::optional<QString> Mpg123AudioFilePlayer::open(const QString& path)
{
    stop();
    m_output.reset();
    m_audio.reset();
    auto decoded = Mpg123Decoder::decodeFile(path);
    if (!decoded) return decoded.error();
    m_audio = std::move(decoded).value();
    return std::nullopt;
}

bool Mpg123AudioFilePlayer::prepareToPlay()
{
    if (!m_audio) return false;
    if (!m_output) m_output = m_outputs->makeOutput(m_audio->sampleRate, m_audio->channelCount);
    return bool(m_output);
}

bool Mpg123AudioFilePlayer::play()
{
    if (!prepareToPlay()) return false;
    stop();
    std::weak_ptr<int> generation = m_generation;
    m_output->schedule(m_audio->pcm, [this, generation] {
        if (!generation.lock()) return;
        m_playing = false;
        m_output->stop();
        if (onFinished) onFinished(true);
    });
    if (const auto error = m_output->start()) {
        AppLog::log(QStringLiteral("试听播放失败：") + *error);
        m_output->stop();
        return false;
    }
    m_playing = true;
    return true;
}

void Mpg123AudioFilePlayer::stop()
{
    m_generation = std::make_shared<int>(0);
    m_playing = false;
    if (m_output) m_output->stop();
}
