#include "synthesis/PcmResampler.h"

#include <QtEndian>

#include <algorithm>

PcmResampler::PcmResampler(int inputRate, int outputRate) : m_inputRate(inputRate), m_outputRate(outputRate) {}

int16_t PcmResampler::sampleAt(int64_t index) const
{
    return qFromLittleEndian<qint16>(m_buffer.constData() + (index - m_bufferStart) * 2);
}

void PcmResampler::emitUpTo(int64_t lastUsableInput, QByteArray& out)
{
    // Output sample k sits at input position k * in / out; exact integer
    // arithmetic keeps long streams from drifting.
    while (true) {
        const int64_t position = m_produced * m_inputRate;
        const int64_t index = position / m_outputRate;
        if (index > lastUsableInput) break;
        const int64_t fraction = position % m_outputRate;
        const int64_t a = sampleAt(index);
        const int64_t b = index + 1 < m_consumed ? sampleAt(index + 1) : a;
        const auto value = qint16((a * (m_outputRate - fraction) + b * fraction) / m_outputRate);
        char bytes[2];
        qToLittleEndian(value, bytes);
        out.append(bytes, 2);
        ++m_produced;
    }
    // Keep only what the next output sample can still reach.
    const int64_t keepFrom = std::min(m_consumed, (m_produced * m_inputRate) / m_outputRate);
    if (keepFrom > m_bufferStart) {
        m_buffer.remove(0, qsizetype(keepFrom - m_bufferStart) * 2);
        m_bufferStart = keepFrom;
    }
}

QByteArray PcmResampler::feed(const QByteArray& pcm)
{
    QByteArray out;
    if (pcm.isEmpty() || m_inputRate <= 0 || m_outputRate <= 0) return out;
    QByteArray data;
    if (m_hasOddByte) {
        data.append(m_oddByte);
        m_hasOddByte = false;
    }
    data.append(pcm);
    if (data.size() % 2) {
        m_oddByte = data.back();
        m_hasOddByte = true;
        data.chop(1);
    }
    m_buffer.append(data);
    m_consumed += data.size() / 2;
    // A sample needs its right neighbour, except at the very end.
    emitUpTo(m_consumed - 2, out);
    return out;
}

QByteArray PcmResampler::finish()
{
    QByteArray out;
    if (m_consumed == 0) return out;
    emitUpTo(m_consumed - 1, out);
    return out;
}
