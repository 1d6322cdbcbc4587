#include "speech/recognition/Gzip.h"

#include <zlib.h>

#include <cstring>
#include <limits>

extern "C" int64_t qmr_gzip_compress_bound(uint64_t sourceLength)
{
    return int64_t(compressBound(uLong(sourceLength))) + 64;
}

extern "C" uint64_t qmr_gzip_compress(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                                      uint32_t destinationCapacity)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    stream.next_in = const_cast<Bytef*>(source);
    stream.avail_in = sourceLength;
    stream.next_out = destination;
    stream.avail_out = destinationCapacity;
    // Default level, deflate, 15 window bits + 16 for the gzip wrapper.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
    const int status = deflate(&stream, Z_FINISH);
    const uint64_t written = status == Z_STREAM_END ? uint64_t(stream.total_out) : 0;
    deflateEnd(&stream);
    return written;
}

extern "C" uint64_t qmr_gzip_decompress(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                                        uint32_t destinationCapacity)
{
    return Gzip::inflateOnce(source, sourceLength, destination, destinationCapacity).written;
}

namespace Gzip {

InflateAttempt inflateOnce(const uint8_t* source, uint32_t sourceLength, uint8_t* destination, uint32_t capacity, void*)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    stream.next_in = const_cast<Bytef*>(source);
    stream.avail_in = sourceLength;
    stream.next_out = destination;
    stream.avail_out = capacity;
    // 15 window bits + 32: gzip or zlib header, detected from the data.
    if (inflateInit2(&stream, 47) != Z_OK) return {};
    const int status = inflate(&stream, Z_FINISH);
    InflateAttempt attempt;
    if (status == Z_STREAM_END) {
        attempt.written = uint64_t(stream.total_out);
    } else {
        // Only a stream that filled the whole buffer may fit a larger one;
        // corrupt or cut-off data fails the same way however big the buffer.
        attempt.outputFull = status == Z_BUF_ERROR && stream.avail_out == 0;
    }
    inflateEnd(&stream);
    return attempt;
}

Result<QByteArray, ASRError> compress(const QByteArray& data)
{
    using R = Result<QByteArray, ASRError>;
    if (data.isEmpty()) return R::success({});
    const int64_t capacity = qmr_gzip_compress_bound(uint64_t(data.size()));
    // The C interface counts in 32 bits; a larger payload cannot travel in one frame anyway.
    if (capacity > int64_t(UINT32_MAX) || capacity > int64_t(std::numeric_limits<qsizetype>::max()))
        return R::failure(ASRError::gzipFailed());
    QByteArray buffer(qsizetype(capacity), '\0');
    const uint64_t written =
        qmr_gzip_compress(reinterpret_cast<const uint8_t*>(data.constData()), uint32_t(data.size()),
                          reinterpret_cast<uint8_t*>(buffer.data()), uint32_t(capacity));
    if (written == 0) return R::failure(ASRError::gzipFailed());
    buffer.truncate(qsizetype(written));
    return R::success(std::move(buffer));
}

Result<QByteArray, ASRError> decompress(const QByteArray& data)
{
    return decompress(data, &inflateOnce, nullptr);
}

Result<QByteArray, ASRError> decompress(const QByteArray& data, Inflater inflater, void* context)
{
    using R = Result<QByteArray, ASRError>;
    if (data.isEmpty() || uint64_t(data.size()) > UINT32_MAX) return R::failure(ASRError::gzipFailed());
    int64_t capacity = data.size() < 128 ? 1024 : int64_t(data.size()) * 8;
    if (capacity > kDecompressLimit - 1) return R::failure(ASRError::gzipFailed());
    while (capacity < kDecompressLimit) {
        QByteArray buffer(qsizetype(capacity), '\0');
        const InflateAttempt attempt =
            inflater(reinterpret_cast<const uint8_t*>(data.constData()), uint32_t(data.size()),
                     reinterpret_cast<uint8_t*>(buffer.data()), uint32_t(capacity), context);
        if (attempt.written > 0 && attempt.written <= uint64_t(capacity)) {
            buffer.truncate(qsizetype(attempt.written));
            return R::success(std::move(buffer));
        }
        if (!attempt.outputFull) break;
        capacity *= 2;
    }
    return R::failure(ASRError::gzipFailed());
}

} // namespace Gzip
