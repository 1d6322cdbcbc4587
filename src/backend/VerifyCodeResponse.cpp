#include "backend/VerifyCodeResponse.h"

#include "backend/BackendJson.h"

std::optional<VerifyCodeResponse> VerifyCodeResponse::decode(const QByteArray& body)
{
    const auto object = BackendJson::object(body);
    if (!object) return std::nullopt;
    BackendJson::Reader reader(*object);
    VerifyCodeResponse response;
    response.accessToken = reader.requiredString(QStringLiteral("accessToken"));
    BackendJson::Reader user(reader.requiredObject(QStringLiteral("user")));
    response.user.id = user.requiredString(QStringLiteral("id"));
    response.user.email = user.requiredString(QStringLiteral("email"));
    response.user.createdAt = user.requiredString(QStringLiteral("createdAt"));
    if (!reader.ok() || !user.ok()) return std::nullopt;
    return response;
}
