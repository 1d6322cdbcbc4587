#include "synthesis/PcmResampler.h"

#include <QtEndian>

#include <algorithm>

PcmResampler::PcmResampler(int inputRate, int outputRate) : m_inputRate(inputRate), m_outputRate(outputRate) {}

QByteArray PcmResampler::emitUpTo(int64_t lastUsableInput)
{
    QByteArray out;
    // Output sample k sits at input position k * in / out; exact integer
    // arithmetic keeps long streams from drifting. Samples k < end have
    // their left neighbour at or before lastUsableInput.
    const int64_t end = ((lastUsableInput + 1) * m_outputRate + m_inputRate - 1) / m_inputRate;
    if (end > m_produced) {
        out.resize(qsizetype(end - m_produced) * 2);
        char* write = out.data();
        const int16_t* samples = m_buffer.data();
        int64_t index = (m_produced * m_inputRate) / m_outputRate - m_bufferStart; // into m_buffer
        const int64_t lastIndex = m_consumed - 1 - m_bufferStart;
        int64_t fraction = (m_produced * m_inputRate) % m_outputRate;
        const int64_t stepWhole = m_inputRate / m_outputRate;
        const int64_t stepFraction = m_inputRate % m_outputRate;
        for (int64_t k = m_produced; k < end; ++k) {
            const int64_t a = samples[index];
            const int64_t b = index < lastIndex ? samples[index + 1] : a;
            qToLittleEndian(qint16((a * (m_outputRate - fraction) + b * fraction) / m_outputRate), write);
            write += 2;
            index += stepWhole;
            fraction += stepFraction;
            if (fraction >= m_outputRate) {
                fraction -= m_outputRate;
                ++index;
            }
        }
        m_produced = end;
    }
    // Keep only what the next output sample can still reach.
    const int64_t keepFrom = std::min(m_consumed, (m_produced * m_inputRate) / m_outputRate);
    if (keepFrom > m_bufferStart) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + (keepFrom - m_bufferStart));
        m_bufferStart = keepFrom;
    }
    return out;
}

QByteArray PcmResampler::feed(const int16_t* samples, qsizetype count)
{
    if (count <= 0 || m_inputRate <= 0 || m_outputRate <= 0) return {};
    m_buffer.insert(m_buffer.end(), samples, samples + count);
    m_consumed += count;
    // A sample needs its right neighbour, except at the very end.
    return emitUpTo(m_consumed - 2);
}

QByteArray PcmResampler::feed(const QByteArray& pcm)
{
    if (pcm.isEmpty() || m_inputRate <= 0 || m_outputRate <= 0) return {};
    const char* bytes = pcm.constData();
    qsizetype size = pcm.size();
    const size_t kept = m_buffer.size();
    m_buffer.reserve(kept + size_t(size / 2 + 1));
    if (m_hasOddByte) {
        const char pair[2] = {m_oddByte, bytes[0]};
        m_buffer.push_back(qFromLittleEndian<qint16>(pair));
        m_hasOddByte = false;
        ++bytes;
        --size;
    }
    const qsizetype whole = size / 2;
    m_buffer.resize(m_buffer.size() + size_t(whole));
    qFromLittleEndian<qint16>(bytes, whole, m_buffer.data() + m_buffer.size() - whole);
    if (size % 2) {
        m_oddByte = bytes[size - 1];
        m_hasOddByte = true;
    }
    const int64_t added = int64_t(m_buffer.size() - kept);
    if (added == 0) return {};
    m_consumed += added;
    return emitUpTo(m_consumed - 2);
}

QByteArray PcmResampler::finish()
{
    if (m_consumed == 0) return {};
    return emitUpTo(m_consumed - 1);
}
