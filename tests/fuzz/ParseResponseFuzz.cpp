// Any bytes from the network: parseResponse must answer with a response or an
// error, never crash, never read past the frame.
#include "speech/recognition/ASRProtocol.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A private copy of exactly `size` bytes, so ASan sees any over-read.
    const QByteArray frame(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto response = ASRProtocol::parseResponse(frame);
    if (response.ok()) {
        (void)response.value().text();
    } else {
        (void)response.error().description();
    }
    const auto request = ASRProtocol::parseRequest(frame);
    if (request.ok()) (void)request.value().isLast();
    return 0;
}
