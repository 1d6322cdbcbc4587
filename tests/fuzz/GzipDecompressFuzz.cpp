// Compressed payloads from the network: decompress must fail cleanly on
// anything that is not a stream, and what it inflates must round-trip.
#include "speech/recognition/Gzip.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto inflated = Gzip::decompress(input);
    if (inflated.ok()) {
        const auto again = Gzip::compress(inflated.value());
        if (!again.ok() || Gzip::decompress(again.value()).value() != inflated.value()) std::abort();
    }
    return 0;
}
