#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Binary frames of the bidirectional streaming synthesis service. Pure
// functions without state or I/O, shared by the cloud voice client and the
// reference server. Every reader is total: a short frame or a length that
// runs past the end yields nothing, never a read beyond the bytes given.
namespace VolcengineBidirectionalTTSProtocol {

namespace Event {
// Sent by the client.
constexpr qint32 startConnection = 1;
constexpr qint32 finishConnection = 2;
constexpr qint32 startSession = 100;
constexpr qint32 cancelSession = 101;
constexpr qint32 finishSession = 102;
constexpr qint32 taskRequest = 200;
// Sent by the service.
constexpr qint32 connectionStarted = 50;
constexpr qint32 connectionFailed = 51;
constexpr qint32 sessionStarted = 150;
constexpr qint32 sessionFinished = 152;
constexpr qint32 sessionFailed = 153;
constexpr qint32 sentenceStart = 350;
constexpr qint32 sentenceEnd = 351;
constexpr qint32 audioResponse = 352;
} // namespace Event

// Message types of the frame header (byte 1, high nibble).
namespace MessageType {
constexpr int fullClientRequest = 1;
constexpr int fullServerResponse = 9;
constexpr int audioOnlyResponse = 11;
constexpr int error = 15;
} // namespace MessageType

constexpr const char* defaultSpeaker = "zh_female_vv_uranus_bigtts";

struct Frame {
    qint32 event = 0;
    QByteArray payload;
    bool operator==(const Frame&) const = default;
};

// --- client side ---

// A full client request carrying `event`; events 1 and 2 carry no session
// identifier.
QByteArray request(qint32 event, const QString& sessionID, const QByteArray& payload);

// Event number and payload of a frame from the service, or nothing when the
// frame is unreadable.
std::optional<Frame> parse(const QByteArray& bytes);

// The string `text` of the payload's top-level JSON object.
std::optional<QString> text(const QByteArray& payload);

// The service's error message: `error`, else `message` (when strings), else
// the payload as UTF-8 text, else "未知错误".
QString errorText(const QByteArray& payload);

// Payload of event 100 for a voice type id.
QByteArray sessionParameters(const QString& speaker);
// Payload of event 200 for one sentence.
QByteArray sentencePayload(const QString& sentence);

// --- service side (reference server, loopback tests) ---

struct ClientRequest {
    qint32 event = 0;
    QString sessionID; // empty for events 1 and 2
    QByteArray payload;
};

// Reads a frame made by `request`; nothing when unreadable.
std::optional<ClientRequest> parseRequest(const QByteArray& bytes);

// A service frame with an event number and an identifier (session or
// connection), as `parse` reads it. `messageType` is 9 for JSON responses,
// 11 for audio.
QByteArray response(int messageType, qint32 event, const QByteArray& identifier, const QByteArray& payload);

// An error frame (type 15, no event number) whose code `parse` reports as
// the event.
QByteArray errorResponse(qint32 code, const QByteArray& payload);

} // namespace VolcengineBidirectionalTTSProtocol
