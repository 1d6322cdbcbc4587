#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

// Converts a stream of 16-bit little-endian mono PCM from one sample rate to
// another by linear interpolation, piece by piece: the pieces may split the
// stream anywhere (even inside a sample) and the output is the same as for
// the whole stream at once. Enough for speech, whose energy lies far below
// either rate's limit. Works on whole buffers: espeak-ng hands over
// thousands of samples at a time, on the synthesis path.
class PcmResampler {
public:
    PcmResampler(int inputRate, int outputRate);

    // The output samples that the input so far determines.
    QByteArray feed(const QByteArray& pcm);
    QByteArray feed(const int16_t* samples, qsizetype count);
    // The last samples, held back for a neighbour that will not come.
    QByteArray finish();

private:
    // Appends the output samples whose left neighbour is at most `lastUsableInput`.
    QByteArray emitUpTo(int64_t lastUsableInput);

    int64_t m_inputRate;
    int64_t m_outputRate;
    int64_t m_produced = 0; // output samples written
    int64_t m_consumed = 0; // input samples seen
    // The input samples still needed: from index m_bufferStart on (a few at most).
    std::vector<int16_t> m_buffer;
    int64_t m_bufferStart = 0;
    bool m_hasOddByte = false;
    char m_oddByte = 0;
};
