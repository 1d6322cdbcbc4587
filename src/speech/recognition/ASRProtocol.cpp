#include "speech/recognition/ASRProtocol.h"

#include "speech/recognition/Gzip.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace ASRProtocol {

namespace {

void appendBigEndian(QByteArray& out, uint32_t value)
{
    out.append(char((value >> 24) & 0xff));
    out.append(char((value >> 16) & 0xff));
    out.append(char((value >> 8) & 0xff));
    out.append(char(value & 0xff));
}

// Callers check that `at + 4` lies within the data.
uint32_t readBigEndian(const QByteArray& data, qsizetype at)
{
    const auto* p = reinterpret_cast<const uint8_t*>(data.constData()) + at;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

Result<QByteArray, ASRError> frame(const QByteArray& header, int32_t seq, const QByteArray& payload, bool compress)
{
    QByteArray body = payload;
    if (compress) {
        auto compressed = Gzip::compress(payload);
        if (!compressed) return Result<QByteArray, ASRError>::failure(compressed.error());
        body = std::move(compressed).value();
    }
    QByteArray out;
    out.reserve(header.size() + 8 + body.size());
    out.append(header);
    appendBigEndian(out, uint32_t(seq));
    appendBigEndian(out, uint32_t(body.size()));
    out.append(body);
    return Result<QByteArray, ASRError>::success(std::move(out));
}

// The payload's bounds once the header and the optional fields are skipped;
// nothing when the frame is shorter than it claims.
struct Layout {
    uint8_t type;
    uint8_t flags;
    qsizetype offset; // first byte after the header and the optional fields
};

std::optional<Layout> readLayout(const QByteArray& data)
{
    if (data.size() < 4) return std::nullopt;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.constData());
    const qsizetype headerSize = qsizetype(bytes[0] & 0x0f) * 4;
    if (headerSize == 0 || data.size() < headerSize + 4) return std::nullopt;
    Layout layout{uint8_t(bytes[1] >> 4), uint8_t(bytes[1] & 0x0f), headerSize};
    if (layout.flags & 1) layout.offset += 4;
    if (layout.flags & 4) layout.offset += 4;
    return layout;
}

// `size` bytes from `start`, when the frame holds them all.
std::optional<QByteArray> payloadAt(const QByteArray& data, qsizetype start, uint32_t size)
{
    if (int64_t(data.size()) < int64_t(start) + int64_t(size)) return std::nullopt;
    return data.mid(start, qsizetype(size));
}

int32_t clampToInt32(double value)
{
    if (!(value > double(std::numeric_limits<int32_t>::min()))) return std::numeric_limits<int32_t>::min();
    if (!(value < double(std::numeric_limits<int32_t>::max()))) return std::numeric_limits<int32_t>::max();
    return int32_t(std::trunc(value));
}

} // namespace

Result<QByteArray, ASRError> fullRequest(int32_t seq, const QByteArray& payload)
{
    return frame(fullRequestHeader, seq, payload, true);
}

Result<QByteArray, ASRError> audioRequest(int32_t seq, const QByteArray& segment, bool isLast)
{
    // Negating in unsigned arithmetic keeps INT32_MIN from being undefined.
    return frame(isLast ? lastAudioHeader : audioHeader, isLast ? int32_t(0u - uint32_t(seq)) : seq, segment, true);
}

QJsonObject configuration()
{
    return QJsonObject{
        {QStringLiteral("user"), QJsonObject{{QStringLiteral("uid"), QStringLiteral("voxbee-assistant")}}},
        {QStringLiteral("audio"), QJsonObject{{QStringLiteral("format"), QStringLiteral("pcm")},
                                              {QStringLiteral("codec"), QStringLiteral("raw")},
                                              {QStringLiteral("rate"), 16000},
                                              {QStringLiteral("bits"), 16},
                                              {QStringLiteral("channel"), 1}}},
        {QStringLiteral("request"), QJsonObject{{QStringLiteral("model_name"), QStringLiteral("bigmodel")},
                                                {QStringLiteral("enable_itn"), true},
                                                {QStringLiteral("enable_punc"), true},
                                                {QStringLiteral("enable_ddc"), true},
                                                {QStringLiteral("enable_nonstream"), true},
                                                {QStringLiteral("show_utterances"), true},
                                                {QStringLiteral("result_type"), QStringLiteral("full")},
                                                {QStringLiteral("end_window_size"), 800},
                                                {QStringLiteral("force_to_speech_time"), 1000}}},
    };
}

Result<ASRResponse, RecognitionFailure> parseResponse(const QByteArray& data)
{
    using R = Result<ASRResponse, RecognitionFailure>;
    const auto layout = readLayout(data);
    if (!layout) return R::failure(ASRError::invalidFrame());

    ASRResponse response;
    qsizetype sizeAt = 0;
    if (layout->type == errorMessage) {
        if (data.size() < layout->offset + 8) return R::failure(ASRError::invalidFrame());
        response.code = int32_t(readBigEndian(data, layout->offset));
        sizeAt = layout->offset + 4;
    } else if (layout->type == fullServerResponse) {
        if (data.size() < layout->offset + 4) return R::failure(ASRError::invalidFrame());
        sizeAt = layout->offset;
    } else {
        return R::failure(ASRError::invalidFrame());
    }
    auto payload = payloadAt(data, sizeAt + 4, readBigEndian(data, sizeAt));
    if (!payload) return R::failure(ASRError::invalidFrame());

    const uint8_t formats = uint8_t(data[2]);
    if ((formats & 0x0f) == 1) {
        auto inflated = Gzip::decompress(*payload);
        if (!inflated) return R::failure(inflated.error());
        payload = std::move(inflated).value();
    }
    if ((formats >> 4) == 1 && !payload->isEmpty()) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(*payload, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            return R::failure(RecognitionFailure::JsonReadError{parseError.errorString()});
        if (document.isObject()) {
            response.payload = document.object();
            const QJsonValue code = response.payload.value(QLatin1String("code"));
            if (code.isDouble()) response.code = clampToInt32(code.toDouble());
        }
    }

    if (response.code != 0) {
        QString message;
        bool found = false;
        for (const char* key : {"message", "error", "error_msg"}) {
            const QJsonValue value = response.payload.value(QLatin1String(key));
            if (value.isString()) {
                message = value.toString();
                found = true;
                break;
            }
        }
        if (!found)
            message = QStringLiteral("服务返回错误：") +
                      QString::fromUtf8(QJsonDocument(response.payload).toJson(QJsonDocument::Compact));
        return R::failure(ASRError::server(response.code, message));
    }
    response.isLast = (layout->flags & 2) != 0;
    return R::success(std::move(response));
}

Result<Request, ASRError> parseRequest(const QByteArray& data)
{
    using R = Result<Request, ASRError>;
    const auto layout = readLayout(data);
    // Every client frame carries its sequence number.
    if (!layout || !(layout->flags & 1) || data.size() < layout->offset + 4)
        return R::failure(ASRError::invalidFrame());
    Request request;
    request.messageType = layout->type;
    request.flags = layout->flags;
    request.serialization = uint8_t(data[2]) >> 4;
    request.compression = uint8_t(data[2]) & 0x0f;
    request.sequence = int32_t(readBigEndian(data, layout->offset - ((layout->flags & 4) ? 8 : 4)));
    auto payload = payloadAt(data, layout->offset + 4, readBigEndian(data, layout->offset));
    if (!payload) return R::failure(ASRError::invalidFrame());
    // An empty segment travels as a gzip-flagged frame without any stream.
    if (request.compression == 1 && !payload->isEmpty()) {
        auto inflated = Gzip::decompress(*payload);
        if (!inflated) return R::failure(inflated.error());
        payload = std::move(inflated).value();
    }
    request.payload = std::move(*payload);
    return R::success(std::move(request));
}

Result<QByteArray, ASRError> serverResponse(const QJsonObject& payload, bool isLast, int32_t sequence)
{
    QByteArray header = QByteArray::fromHex("11901100");
    header[1] = char((fullServerResponse << 4) | 1 | (isLast ? 2 : 0));
    return frame(header, sequence, QJsonDocument(payload).toJson(QJsonDocument::Compact), true);
}

QByteArray errorResponse(uint32_t code, const QString& message)
{
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("message"), message}}).toJson(QJsonDocument::Compact);
    QByteArray out = QByteArray::fromHex("11f01000");
    appendBigEndian(out, code);
    appendBigEndian(out, uint32_t(body.size()));
    out.append(body);
    return out;
}

} // namespace ASRProtocol
