// Feeds arbitrary bytes to everything in voxbee-server that parses what a
// client sends: the request head, a chunked body and the JSON bodies.
#include "fuzz/FuzzSupport.h"
#include "http/ChunkedDecoder.h"
#include "http/HttpParser.h"
#include "service/RequestDecoding.h"

#include <cstdint>
#include <cstdlib>

using FuzzSupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));

    const qsizetype length = HttpParser::headLength(input);
    check(length <= input.size());
    const auto head = HttpParser::parseHead(length < 0 ? input : input.left(length));
    if (const auto* parsed = std::get_if<HttpParser::Head>(&head)) {
        check(parsed->request.target.startsWith('/'));
        check(parsed->contentLength >= 0);
        check(!parsed->request.path.contains(QChar(0)));
        // The request's own body, framed as the head says.
        if (length >= 0 && parsed->framing == HttpParser::BodyFraming::chunked) {
            ChunkedDecoder decoder(4096);
            const QByteArray rest = input.mid(length);
            qsizetype used = 0;
            // Odd-sized pieces: the decoder must not depend on where reads split.
            for (qsizetype at = 0; at < rest.size() && !decoder.isDone() && !decoder.failed(); at += 7) {
                const qsizetype took = decoder.feed(rest.mid(at, 7));
                check(took >= 0 && took <= 7);
                used += took;
            }
            check(used <= rest.size());
            check(decoder.body().size() <= 4096);
        }
    }

    // The same bytes whole, as a chunked body and as every JSON body.
    ChunkedDecoder whole(1024);
    check(whole.feed(input) <= input.size());
    check(whole.body().size() <= 1024);

    if (const auto r = RequestDecoding::decodeRequestCode(input)) check(RequestDecoding::isValidEmail(r.value().email));
    if (const auto r = RequestDecoding::decodeVerifyCode(input)) check(r.value().code.size() == 6);
    if (const auto r = RequestDecoding::decodeChat(input)) {
        check(!r.value().isEmpty() && r.value().size() <= RequestDecoding::kMaxChatMessages);
    }
    if (const auto r = RequestDecoding::decodeSpeech(input)) {
        check(!r.value().text.isEmpty() && r.value().text.size() <= RequestDecoding::kMaxSpeechCharacters);
    }
    if (const auto r = RequestDecoding::decodeClientEvents(input)) {
        for (const auto& e : r.value().events) {
            check(!e.eventId.isEmpty() && e.eventId.size() <= 64);
            check(e.message.size() <= 4000 && e.details.size() <= 40);
        }
    }
    return 0;
}
