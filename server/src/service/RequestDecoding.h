#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

// Turns request bodies, which any client can send, into checked records. A
// failure carries the Chinese text for the 400 reply. Pure functions.
namespace RequestDecoding {

struct EmailRequest {
    QString email; // trimmed and in lower case
};

struct VerifyRequest {
    QString email;
    QString code; // six ASCII digits
};

struct ChatTurn {
    QString role; // "system", "user" or "assistant"
    QString content;
};

struct SpeechRequest {
    QString text;
    QString voice;
};

struct ClientEvent {
    QString eventId;
    QString installId;
    QString kind;
    QString appVersion;
    QString buildVersion;
    QString osVersion;
    QString macModel;
    QString lastAction;
    QString recognizer;
    QString message;
    QMap<QString, QString> details;
    QString occurredAt;
};

struct ClientEventBatch {
    QList<ClientEvent> events; // the well-formed ones, in order
    int skipped = 0;           // entries without a usable "eventId"
};

constexpr int kMaxChatMessages = 64;
constexpr int kMaxSpeechCharacters = 2000;
constexpr int kMaxEventsPerBatch = 100;

// The body as a JSON object; an empty body counts as {}.
Result<QJsonObject, QString> jsonObject(const QByteArray& body);

// A plausible address: one "@", a dotted domain, no spaces or control
// characters, at most 254 characters.
bool isValidEmail(const QString& email);

Result<EmailRequest, QString> decodeRequestCode(const QByteArray& body);
Result<VerifyRequest, QString> decodeVerifyCode(const QByteArray& body);
Result<QList<ChatTurn>, QString> decodeChat(const QByteArray& body);
Result<SpeechRequest, QString> decodeSpeech(const QByteArray& body);
// Fields are cut to the client's own limits rather than rejected.
Result<ClientEventBatch, QString> decodeClientEvents(const QByteArray& body);

} // namespace RequestDecoding
