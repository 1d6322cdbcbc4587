#pragma once

#include "platform/AudioFilePlayer.h"

#include <QFileInfo>

// A file player that decodes nothing: files that exist open (unless
// `openError` is set), and the test ends playback with `finishPlaying()`.
class FakeAudioFilePlayer : public AudioFilePlayer {
public:
    std::optional<QString> open(const QString& path) override
    {
        openedPath = path;
        if (openError) return openError;
        if (!QFileInfo(path).isFile()) return QStringLiteral("找不到音频文件：") + path;
        m_opened = true;
        return std::nullopt;
    }
    bool prepareToPlay() override { return m_opened && canPlay; }
    bool play() override
    {
        if (!prepareToPlay()) return false;
        playing = true;
        ++playCount;
        return true;
    }
    void stop() override { playing = false; }
    bool isPlaying() const override { return playing; }
    double duration() const override { return m_opened ? 1.0 : 0.0; }

    void finishPlaying(bool successfully = true)
    {
        playing = false;
        if (onFinished) onFinished(successfully);
    }

    QString openedPath;
    std::optional<QString> openError;
    bool canPlay = true;
    bool playing = false;
    int playCount = 0;

private:
    bool m_opened = false;
};

class FakeAudioFilePlayerFactory : public AudioFilePlayerFactory {
public:
    std::unique_ptr<AudioFilePlayer> makePlayer() override
    {
        auto player = std::make_unique<FakeAudioFilePlayer>();
        latest = player.get();
        return player;
    }
    FakeAudioFilePlayer* latest = nullptr; // valid while its owner keeps it
};
