#include "speech/recognition/AudioConverter.h"

#include <QtEndian>

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

using Type = AudioFormat::SampleType;

std::vector<qint16> samples(const QByteArray& bytes)
{
    std::vector<qint16> out;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(qFromLittleEndian<qint16>(bytes.constData() + i));
    return out;
}

// `frames` frames of a sine at `hz`, every channel the same, in the given format.
QByteArray tone(const AudioFormat& format, int frames, double hz, double amplitude = 0.5, int startFrame = 0)
{
    QByteArray out;
    for (int f = startFrame; f < startFrame + frames; ++f) {
        const double v = amplitude * std::sin(2 * M_PI * hz * f / format.sampleRate);
        for (int c = 0; c < format.channelCount; ++c) {
            char bytes[4];
            switch (format.sampleType) {
            case Type::int16:
                qToLittleEndian<qint16>(qint16(std::lround(v * 32767)), bytes);
                out.append(bytes, 2);
                break;
            case Type::int32:
                qToLittleEndian<qint32>(qint32(std::lround(v * 2147483647.0)), bytes);
                out.append(bytes, 4);
                break;
            case Type::float32: {
                const float x = float(v);
                std::memcpy(bytes, &x, 4);
                out.append(bytes, 4);
                break;
            }
            case Type::uint8:
                out.append(char(std::lround(v * 127) + 128));
                break;
            case Type::unknown:
                break;
            }
        }
    }
    return out;
}

double rms(const std::vector<qint16>& s)
{
    double sum = 0;
    for (qint16 v : s)
        sum += double(v) * v;
    return s.empty() ? 0 : std::sqrt(sum / double(s.size())) / 32768.0;
}

TEST(AudioConverterTest, CapacityIsScaledFrameCountPlusTwo)
{
    EXPECT_EQ(AudioConverter::outputCapacity(4800, 48000), 1602);
    EXPECT_EQ(AudioConverter::outputCapacity(1024, 44100), 373); // 371.5 truncated + 2
    EXPECT_EQ(AudioConverter::outputCapacity(1024, 16000), 1026);
    EXPECT_EQ(AudioConverter::outputCapacity(1024, 8000), 2050);
}

TEST(AudioConverterTest, OnlyUsableFormatsMakeAConverter)
{
    EXPECT_TRUE(AudioConverter::make({48000, 2, Type::float32}));
    EXPECT_FALSE(AudioConverter::make({0, 1, Type::int16}));
    EXPECT_FALSE(AudioConverter::make({48000, 0, Type::int16}));
    EXPECT_FALSE(AudioConverter::make({48000, 1, Type::unknown}));
    EXPECT_FALSE(AudioConverter::make({NAN, 1, Type::int16}));
}

TEST(AudioConverterTest, FormatsConvertTo16kMonoKeepingTheSignal)
{
    const std::vector<AudioFormat> formats = {
        {48000, 1, Type::int16}, {48000, 2, Type::float32}, {44100, 2, Type::int16},
        {16000, 1, Type::int16}, {8000, 1, Type::uint8},    {96000, 4, Type::int32},
    };
    for (const AudioFormat& format : formats) {
        SCOPED_TRACE(testing::Message() << format.sampleRate << " Hz, " << format.channelCount << " ch, type "
                                        << int(format.sampleType));
        auto converter = *AudioConverter::make(format);
        // One second in tap-sized buffers: about 16,000 samples out, never more than the capacity per buffer.
        std::vector<qint16> out;
        for (int start = 0; start < int(format.sampleRate); start += 1024) {
            const int frames = std::min(1024, int(format.sampleRate) - start);
            const QByteArray bytes = converter.convert(tone(format, frames, 440, 0.5, start)).value();
            EXPECT_LE(bytes.size() / 2, AudioConverter::outputCapacity(frames, format.sampleRate));
            const auto s = samples(bytes);
            out.insert(out.end(), s.begin(), s.end());
        }
        EXPECT_NEAR(double(out.size()), 16000, 2);
        EXPECT_NEAR(rms(out), 0.5 / std::sqrt(2.0), 0.02); // a 440 Hz tone keeps its level
    }
}

TEST(AudioConverterTest, FortyEightKilohertzBufferGivesAboutThreeThousandTwoHundredBytes)
{
    auto converter = *AudioConverter::make({48000, 1, Type::int16});
    const QByteArray out = converter.convert(tone({48000, 1, Type::int16}, 4800, 300)).value();
    EXPECT_EQ(out.size(), 3200);
}

TEST(AudioConverterTest, SixteenKilohertzMonoPassesThroughUnchanged)
{
    auto converter = *AudioConverter::make({16000, 1, Type::int16});
    QByteArray in;
    for (int v : {0, 1, -1, 32767, -32768, 12345, -54}) {
        char b[2];
        qToLittleEndian<qint16>(qint16(v), b);
        in.append(b, 2);
    }
    EXPECT_EQ(converter.convert(in).value(), in);
}

TEST(AudioConverterTest, StereoIsAveragedAndFrequenciesAboveEightKilohertzAreDamped)
{
    // Opposite channels cancel out.
    AudioFormat stereo{16000, 2, Type::int16};
    auto converter = *AudioConverter::make(stereo);
    QByteArray in;
    for (int i = 0; i < 100; ++i) {
        char b[4];
        qToLittleEndian<qint16>(qint16(1000), b);
        qToLittleEndian<qint16>(qint16(-1000), b + 2);
        in.append(b, 4);
    }
    for (qint16 v : samples(converter.convert(in).value()))
        EXPECT_EQ(v, 0);

    // A 12 kHz tone at 48 kHz would alias to 4 kHz if samples were just picked.
    AudioFormat high{48000, 1, Type::float32};
    auto down = *AudioConverter::make(high);
    EXPECT_LT(rms(samples(down.convert(tone(high, 48000, 12000)).value())), 0.15); // 0.35 undamped
}

TEST(AudioConverterTest, PartialFramesAreRejected)
{
    auto converter = *AudioConverter::make({48000, 2, Type::int16});
    EXPECT_FALSE(converter.convert(QByteArray(6, '\0')));
    EXPECT_TRUE(converter.convert(QByteArray()).value().isEmpty());
}

} // namespace
