#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QString>

// Whole-file MP3 decoding with libmpg123 into interleaved s16le PCM.
namespace Mpg123Decoder {

struct DecodedAudio {
    int sampleRate = 0;
    int channelCount = 0;
    QByteArray pcm;
    double duration() const
    {
        return sampleRate > 0 && channelCount > 0 ? double(pcm.size()) / (2.0 * channelCount * sampleRate) : 0.0;
    }
};

// The decoded audio, or a Chinese description of why the file is not
// usable: unreadable, no MPEG audio in it, or a decoding error part-way.
Result<DecodedAudio, QString> decodeFile(const QString& path);

} // namespace Mpg123Decoder
