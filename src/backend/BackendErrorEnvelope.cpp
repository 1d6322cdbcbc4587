#include "backend/BackendErrorEnvelope.h"

#include "backend/BackendJson.h"

std::optional<BackendErrorEnvelope> BackendErrorEnvelope::decode(const QByteArray& body)
{
    const auto object = BackendJson::object(body);
    if (!object) return std::nullopt;
    BackendJson::Reader reader(*object);
    BackendErrorEnvelope envelope;
    envelope.error = reader.optionalString(QStringLiteral("error"));
    envelope.retryAfterSeconds = reader.optionalInteger(QStringLiteral("retryAfterSeconds"));
    if (!reader.ok()) return std::nullopt;
    return envelope;
}
