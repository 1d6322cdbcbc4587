#include "backend/RequestCodeResponse.h"

#include "backend/BackendJson.h"

std::optional<RequestCodeResponse> RequestCodeResponse::decode(const QByteArray& body)
{
    const auto object = BackendJson::object(body);
    if (!object) return std::nullopt;
    BackendJson::Reader reader(*object);
    RequestCodeResponse response;
    response.success = reader.optionalBool(QStringLiteral("success"));
    response.expiresInSeconds = reader.optionalInteger(QStringLiteral("expiresInSeconds"));
    response.devCode = reader.optionalString(QStringLiteral("devCode"));
    if (!reader.ok()) return std::nullopt;
    return response;
}
