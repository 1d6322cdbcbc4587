#include "synthesis/WavFile.h"

#include <QtEndian>

namespace {
void put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}
void put16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}
} // namespace

namespace WavFile {

QByteArray fromPcm16(const QByteArray& samples, int sampleRate)
{
    const quint32 dataBytes = quint32(samples.size() & ~qsizetype(1));
    QByteArray out;
    out.reserve(44 + qsizetype(dataBytes));
    out.append("RIFF");
    put32(out, 36 + dataBytes);
    out.append("WAVE");
    out.append("fmt ");
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, quint32(sampleRate));
    put32(out, quint32(sampleRate) * 2); // bytes per second
    put16(out, 2);                       // bytes per frame
    put16(out, 16);                      // bits per sample
    out.append("data");
    put32(out, dataBytes);
    out.append(samples.constData(), qsizetype(dataBytes));
    return out;
}

} // namespace WavFile
