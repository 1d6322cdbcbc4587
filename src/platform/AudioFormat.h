#pragma once

// The shape of interleaved PCM audio.
struct AudioFormat {
    enum class SampleType { unknown, uint8, int16, int32, float32 };

    double sampleRate = 0; // 0: no device
    int channelCount = 0;
    SampleType sampleType = SampleType::unknown;

    int bytesPerSample() const
    {
        switch (sampleType) {
        case SampleType::uint8:
            return 1;
        case SampleType::int16:
            return 2;
        case SampleType::int32:
        case SampleType::float32:
            return 4;
        case SampleType::unknown:
            break;
        }
        return 0;
    }
    int bytesPerFrame() const { return channelCount > 0 ? bytesPerSample() * channelCount : 0; }

    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};
