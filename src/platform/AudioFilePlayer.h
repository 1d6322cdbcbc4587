#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Plays one recorded audio file (the voice previews). Main thread only.
class AudioFilePlayer {
public:
    virtual ~AudioFilePlayer() = default;

    // The file played to its end (true), or playback broke off (false).
    std::function<void(bool successfully)> onFinished;

    // Reads and decodes the file. Nothing when it is usable audio, else why
    // not (missing, unreadable, or not decodable).
    virtual std::optional<QString> open(const QString& path) = 0;
    // Readies the sound output for the opened file; false when it cannot play.
    virtual bool prepareToPlay() = 0;
    // Starts playback from the beginning; false when it cannot start.
    virtual bool play() = 0;
    // Stops at once; no `onFinished` follows.
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    // Length of the opened file in seconds, 0 before a successful `open`.
    virtual double duration() const = 0;
};

class AudioFilePlayerFactory {
public:
    virtual ~AudioFilePlayerFactory() = default;
    virtual std::unique_ptr<AudioFilePlayer> makePlayer() = 0;
};
