#include "speech/recognition/AudioConverter.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

std::optional<AudioConverter> AudioConverter::make(const AudioFormat& input)
{
    if (!(input.sampleRate > 0) || !std::isfinite(input.sampleRate) || input.bytesPerFrame() <= 0) return std::nullopt;
    return AudioConverter(input);
}

qsizetype AudioConverter::outputCapacity(qsizetype inputFrames, double inputRate)
{
    if (!(inputRate > 0) || inputFrames <= 0) return 2;
    return qsizetype(double(inputFrames) * kOutputRate / inputRate) + 2;
}

float AudioConverter::sample(const char* at) const
{
    switch (m_input.sampleType) {
    case AudioFormat::SampleType::uint8:
        return (float(uint8_t(*at)) - 128.0f) / 128.0f;
    case AudioFormat::SampleType::int16:
        return float(qFromLittleEndian<qint16>(at)) / 32768.0f;
    case AudioFormat::SampleType::int32:
        return float(double(qFromLittleEndian<qint32>(at)) / 2147483648.0);
    case AudioFormat::SampleType::float32: {
        float value;
        std::memcpy(&value, at, sizeof value);
        return std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f;
    }
    case AudioFormat::SampleType::unknown:
        break;
    }
    return 0;
}

std::optional<QByteArray> AudioConverter::convert(const QByteArray& interleaved)
{
    const int frameBytes = m_input.bytesPerFrame();
    if (interleaved.size() % frameBytes != 0) return std::nullopt;
    const qsizetype frames = interleaved.size() / frameBytes;
    const int channels = m_input.channelCount;
    const int sampleBytes = m_input.bytesPerSample();

    m_carry.reserve(m_carry.size() + size_t(frames));
    const char* p = interleaved.constData();
    for (qsizetype f = 0; f < frames; ++f) {
        float sum = 0;
        for (int c = 0; c < channels; ++c, p += sampleBytes)
            sum += sample(p);
        m_carry.push_back(sum / float(channels));
    }

    const qsizetype capacity = outputCapacity(frames, m_input.sampleRate);
    const double span = m_input.sampleRate / kOutputRate;
    const double available = double(m_carry.size());
    QByteArray out;
    out.reserve(capacity * 2);
    for (qsizetype produced = 0; produced < capacity && m_position + span <= available; ++produced) {
        // The mean of the input, taken as steps, over [m_position, m_position + span).
        const double end = m_position + span;
        double t = m_position;
        double area = 0;
        for (size_t i = size_t(t); t < end && i < m_carry.size(); ++i) {
            const double next = std::min(end, double(i + 1));
            area += double(m_carry[i]) * (next - t);
            t = next;
        }
        m_position = end;
        // The same scale as the 16-bit input, so 16 kHz 16-bit mono passes through unchanged.
        const long value = std::clamp(std::lround(area / span * 32768.0), -32768L, 32767L);
        char bytes[2];
        qToLittleEndian<qint16>(qint16(value), bytes);
        out.append(bytes, 2);
    }
    const size_t used = std::min(m_carry.size(), size_t(m_position));
    m_carry.erase(m_carry.begin(), m_carry.begin() + qsizetype(used));
    m_position -= double(used);
    return out;
}
