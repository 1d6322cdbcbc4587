// Any bytes, cut into chunks anywhere, give the same lines as the whole
// stream at once; no line holds a line end; only "data:" lines give events;
// nothing crashes on malformed JSON or UTF-8.
#include "backend/BackendErrorEnvelope.h"
#include "backend/ChatStreamEvent.h"
#include "platform/HttpLineSplitter.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::vector<QByteArray> linesOf(const QByteArray& data, size_t step)
{
    HttpLineSplitter splitter;
    std::vector<QByteArray> lines;
    for (qsizetype at = 0; at < data.size(); at += qsizetype(step)) {
        splitter.feed(data.mid(at, qsizetype(step)));
        while (auto line = splitter.takeLine())
            lines.push_back(*line);
    }
    splitter.finish();
    while (auto line = splitter.takeLine())
        lines.push_back(*line);
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    // The first byte chooses how the rest is cut into chunks.
    const size_t step = 1 + data[0] % 7;
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    const std::vector<QByteArray> whole = linesOf(body, size_t(body.size()) + 1);
    const std::vector<QByteArray> chunked = linesOf(body, step);
    if (whole != chunked) std::abort();

    for (const QByteArray& line : whole) {
        if (line.contains('\n') || line.contains('\r')) std::abort();
        const auto event = ChatStreamEvent::fromLine(line);
        if (event && !line.startsWith("data:")) std::abort();
    }
    (void)ChatStreamEvent::decode(body);
    (void)BackendErrorEnvelope::decode(body);
    return 0;
}
