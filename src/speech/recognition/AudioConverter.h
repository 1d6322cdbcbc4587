#pragma once

#include "platform/AudioFormat.h"

#include <QByteArray>

#include <optional>
#include <vector>

// Turns captured audio of any supported format into what the recognition
// service takes: 16 kHz, mono, 16-bit signed little-endian. Channels are
// averaged; the rate is changed by averaging the input over each output
// sample's span, which also damps frequencies above 8 kHz that would fold
// back into speech. A few input samples may carry over to the next buffer, so one
// converter serves one continuous capture.
class AudioConverter {
public:
    static constexpr double kOutputRate = 16000;

    // Nothing when the input format cannot be converted.
    static std::optional<AudioConverter> make(const AudioFormat& input);

    // Output frames one input buffer may give: the frame count scaled to
    // 16 kHz, truncated, plus 2.
    static qsizetype outputCapacity(qsizetype inputFrames, double inputRate);

    // The converted bytes, or nothing when the buffer is not whole frames.
    std::optional<QByteArray> convert(const QByteArray& interleaved);

    const AudioFormat& inputFormat() const { return m_input; }

private:
    explicit AudioConverter(const AudioFormat& input) : m_input(input) {}

    float sample(const char* at) const;

    AudioFormat m_input;
    std::vector<float> m_carry; // mono input not yet fully used
    double m_position = 0;      // start of the next output span within m_carry
};
