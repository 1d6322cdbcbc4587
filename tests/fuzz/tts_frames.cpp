// Frames of the bidirectional voice service, as read by the client (from the
// service) and by the reference server (from clients): neither reader may
// read past the input, whatever lengths the frame claims.
#include "speech/output/VolcengineBidirectionalTTSProtocol.h"

#include <cstdint>
#include <cstdlib>

namespace P = VolcengineBidirectionalTTSProtocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy without slack, so that any over-read trips AddressSanitizer.
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    if (const auto frame = P::parse(bytes)) {
        if (frame->payload.size() > bytes.size()) std::abort();
        (void)P::text(frame->payload);
        (void)P::errorText(frame->payload);
    }
    if (const auto request = P::parseRequest(bytes)) {
        if (request->payload.size() > bytes.size()) std::abort();
        // What the server reads back must be what a client would have sent.
        if (P::parseRequest(P::request(request->event, request->sessionID, request->payload))->payload !=
            request->payload)
            std::abort();
    }
    // Any bytes as a payload survive the round trip through both framings.
    const auto echoed = P::parse(P::response(P::MessageType::audioOnlyResponse, 352, "sid", bytes));
    if (!echoed || echoed->event != 352 || echoed->payload != bytes) std::abort();
    const auto failed = P::parse(P::errorResponse(45000000, bytes));
    if (!failed || failed->event != 45000000 || failed->payload != bytes) std::abort();
    return 0;
}
