#include "http/HttpParser.h"

#include <QUrl>

namespace HttpParser {

namespace {

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
        return true;
    default:
        return false;
    }
}

bool isToken(const QByteArray& s)
{
    if (s.isEmpty()) return false;
    for (char c : s) {
        if (!isTokenChar(c)) return false;
    }
    return true;
}

// Field values may hold visible characters, spaces, tabs and obs-text; never
// control characters (a NUL or bare CR could split the header downstream).
bool isValidFieldValue(const QByteArray& s)
{
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u == '\t') continue;
        if (u < 0x20 || u == 0x7f) return false;
    }
    return true;
}

bool parseDecimal(const QByteArray& s, qint64* out)
{
    if (s.isEmpty() || s.size() > 18) return false;
    qint64 v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

QList<QByteArray> splitLines(const QByteArray& head)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < head.size()) {
        qsizetype nl = head.indexOf('\n', start);
        if (nl < 0) nl = head.size();
        qsizetype end = nl;
        if (end > start && head.at(end - 1) == '\r') --end;
        lines.append(head.mid(start, end - start));
        start = nl + 1;
    }
    return lines;
}

} // namespace

qsizetype headLength(const QByteArray& data)
{
    qsizetype from = 0;
    while (true) {
        const qsizetype nl = data.indexOf('\n', from);
        if (nl < 0) return -1;
        // An empty line: "\n" directly after the previous line's "\n", optionally with a CR between.
        if (nl >= 1 && data.at(nl - 1) == '\n') return nl + 1;
        if (nl >= 2 && data.at(nl - 1) == '\r' && data.at(nl - 2) == '\n') return nl + 1;
        // Leading empty lines before the request line are allowed and skipped by parseHead.
        from = nl + 1;
    }
}

std::variant<Head, Failure> parseHead(const QByteArray& rawHead, const Limits& limits)
{
    if (rawHead.size() > limits.maxHeadBytes) return Failure{431};
    QList<QByteArray> lines = splitLines(rawHead);
    while (!lines.isEmpty() && lines.first().isEmpty())
        lines.removeFirst();
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty()) return Failure{400};

    Head head;
    HttpRequest& request = head.request;

    const QList<QByteArray> parts = lines.first().split(' ');
    if (parts.size() != 3) return Failure{400};
    if (!isToken(parts[0])) return Failure{400};
    request.method = parts[0];
    request.target = parts[1];
    const QByteArray& version = parts[2];
    if (!version.startsWith("HTTP/")) return Failure{400};
    if (version == "HTTP/1.1") {
        request.versionMinor = 1;
    } else if (version == "HTTP/1.0") {
        request.versionMinor = 0;
    } else {
        return Failure{505};
    }
    if (request.target.isEmpty() || request.target.at(0) != '/') return Failure{400};
    for (char c : request.target) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f) return Failure{400};
    }

    const qsizetype q = request.target.indexOf('?');
    const QByteArray rawPath = q < 0 ? request.target : request.target.left(q);
    request.path = QUrl::fromPercentEncoding(rawPath);
    if (request.path.contains(QChar(0))) return Failure{400};
    if (q >= 0) request.query = QUrlQuery(QString::fromLatin1(request.target.mid(q + 1)));

    if (lines.size() - 1 > limits.maxHeaderCount) return Failure{431};
    bool haveLength = false;
    bool haveTransferEncoding = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.isEmpty()) return Failure{400};
        // Folded continuation lines are obsolete and a known smuggling vector.
        if (line.at(0) == ' ' || line.at(0) == '\t') return Failure{400};
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) return Failure{400};
        const QByteArray name = line.left(colon);
        if (!isToken(name)) return Failure{400};
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (!isValidFieldValue(value)) return Failure{400};
        const QByteArray lower = name.toLower();
        request.headers.append(qMakePair(lower, value));

        if (lower == "content-length") {
            qint64 length = 0;
            if (!parseDecimal(value, &length)) return Failure{400};
            if (haveLength && length != head.contentLength) return Failure{400};
            haveLength = true;
            head.contentLength = length;
        } else if (lower == "transfer-encoding") {
            if (haveTransferEncoding || value.toLower() != "chunked") return Failure{501};
            haveTransferEncoding = true;
        } else if (lower == "expect") {
            if (value.toLower() != "100-continue") return Failure{417};
            head.expectsContinue = true;
        }
    }
    // Both framings at once is how requests get smuggled past proxies.
    if (haveLength && haveTransferEncoding) return Failure{400};
    if (haveTransferEncoding) {
        if (request.versionMinor == 0) return Failure{400};
        head.framing = BodyFraming::chunked;
    } else if (haveLength && head.contentLength > 0) {
        head.framing = BodyFraming::contentLength;
    }

    const QByteArray upgrade = request.header("upgrade").value_or(QByteArray()).toLower();
    const QByteArray connection = request.header("connection").value_or(QByteArray()).toLower();
    head.isWebSocketUpgrade = request.method == "GET" && upgrade == "websocket" && connection.contains("upgrade");
    return head;
}

} // namespace HttpParser
