#pragma once

#include <QByteArray>

// A RIFF/WAVE file of 16-bit little-endian mono PCM.
namespace WavFile {
QByteArray fromPcm16(const QByteArray& samples, int sampleRate);
}
