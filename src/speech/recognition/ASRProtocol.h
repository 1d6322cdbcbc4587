#pragma once

#include "speech/recognition/ASRError.h"
#include "speech/recognition/ASRResponse.h"
#include "speech/recognition/RecognitionFailure.h"

#include "platform/Result.h"

#include <QByteArray>
#include <QJsonObject>

#include <cstdint>

// Binary frames of the streaming recognition WebSocket: 4 header bytes
// (version | header size, type | flags, serialization | compression,
// reserved), then big-endian fields and the payload. Pure functions only;
// the server side of the protocol uses the same code.
namespace ASRProtocol {

// Version 1, 4-byte header; full client request, positive sequence; JSON, gzip.
inline const QByteArray fullRequestHeader = QByteArray::fromHex("11111100");
// Audio-only request, positive sequence; gzip.
inline const QByteArray audioHeader = QByteArray::fromHex("11211100");
// Audio-only request, last packet with a negative sequence; gzip.
inline const QByteArray lastAudioHeader = QByteArray::fromHex("11231100");

enum MessageType : uint8_t {
    fullClientRequest = 1,
    audioOnlyRequest = 2,
    fullServerResponse = 9,
    errorMessage = 15,
};

// Header, big-endian `seq`, length of the gzipped payload, gzipped payload.
Result<QByteArray, ASRError> fullRequest(int32_t seq, const QByteArray& payload);
// The last segment carries `-seq`; `seq` must not be INT32_MIN then.
Result<QByteArray, ASRError> audioRequest(int32_t seq, const QByteArray& segment, bool isLast);

// The configuration the client sends first (16 kHz mono 16-bit PCM, big model).
QJsonObject configuration();

// A server response or error frame. Never reads past the data, whatever the
// length fields claim.
Result<ASRResponse, RecognitionFailure> parseResponse(const QByteArray& data);

// Server side ---------------------------------------------------------------

// A client frame as the server sees it.
struct Request {
    uint8_t messageType = 0;
    uint8_t flags = 0;
    uint8_t serialization = 0;
    uint8_t compression = 0;
    int32_t sequence = 0; // as sent: negative on the last segment
    QByteArray payload;   // decompressed when the gzip nibble is set
    bool isLast() const { return (flags & 2) != 0; }
};
// Fails with invalidFrame for anything that is not a complete client frame,
// gzipFailed for a gzip payload that does not inflate.
Result<Request, ASRError> parseRequest(const QByteArray& data);

// A full server response carrying `sequence`, JSON and gzip, flagged last on request.
Result<QByteArray, ASRError> serverResponse(const QJsonObject& payload, bool isLast, int32_t sequence);
// An error frame: `code` and {"message": message}, uncompressed JSON.
QByteArray errorResponse(uint32_t code, const QString& message);

} // namespace ASRProtocol
