#pragma once

#include "speech/recognition/ASRError.h"

#include "platform/Result.h"

#include <QByteArray>

#include <cstdint>

// The three zlib calls behind every speech payload. They keep no state and
// never allocate their output, so the server side uses them too.
extern "C" {
// zlib's compressBound(sourceLength) plus room for the gzip wrapper.
int64_t qmr_gzip_compress_bound(uint64_t sourceLength);
// A gzip stream of `source`, written into `destination`; the number of bytes
// written, or 0 on any failure (a too small destination included).
uint64_t qmr_gzip_compress(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                           uint32_t destinationCapacity);
// Inflates a gzip (or zlib) stream; the number of bytes written, or 0 on any
// failure, a too small destination included.
uint64_t qmr_gzip_decompress(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                             uint32_t destinationCapacity);
}

namespace Gzip {

// Empty input gives empty output (no stream at all).
Result<QByteArray, ASRError> compress(const QByteArray& data);
// Retries with a doubled buffer while the stream does not fit; gives up at
// 512 MiB. Corrupt or truncated data fails at once.
Result<QByteArray, ASRError> decompress(const QByteArray& data);

// One inflate attempt into a buffer of `capacity` bytes: the bytes written (0
// on failure) and whether more room could help.
struct InflateAttempt {
    uint64_t written = 0;
    bool outputFull = false;
};
using Inflater = InflateAttempt (*)(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                                    uint32_t capacity, void* context);
InflateAttempt inflateOnce(const uint8_t* source, uint32_t sourceLength, uint8_t* destination, uint32_t capacity,
                           void* context = nullptr);
// decompress() over another inflater, so the capacity schedule can be observed.
Result<QByteArray, ASRError> decompress(const QByteArray& data, Inflater inflater, void* context);

// The largest buffer decompress() tries, exclusive.
inline constexpr int64_t kDecompressLimit = 536870912; // 2^29

} // namespace Gzip
