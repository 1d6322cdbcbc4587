#pragma once

#include "http/HttpRequest.h"

#include <QByteArray>
#include <QString>

#include <variant>

// The request head (request line and header fields) of HTTP/1.x, parsed from
// bytes that a client controls. Pure functions so they can be fuzzed.
namespace HttpParser {

struct Limits {
    int maxHeadBytes = 16 * 1024;
    int maxHeaderCount = 64;
};

// How the body of a request is framed.
enum class BodyFraming { none, contentLength, chunked };

struct Head {
    HttpRequest request; // without body
    BodyFraming framing = BodyFraming::none;
    qint64 contentLength = 0;
    bool expectsContinue = false;
    bool isWebSocketUpgrade = false;
};

// A request that cannot be served; `status` is the HTTP status to answer with.
struct Failure {
    int status = 400;
};

// Length of the head including its blank line, or -1 when the blank line has
// not arrived yet. Lines may end in CRLF or a bare LF.
qsizetype headLength(const QByteArray& data);

std::variant<Head, Failure> parseHead(const QByteArray& head, const Limits& limits = {});

} // namespace HttpParser
