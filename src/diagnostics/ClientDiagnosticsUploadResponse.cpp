#include "diagnostics/ClientDiagnosticsUploadResponse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

std::optional<ClientDiagnosticsUploadResponse> ClientDiagnosticsUploadResponse::decode(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue accepted = object.value(QStringLiteral("accepted"));
    const QJsonValue ids = object.value(QStringLiteral("eventIds"));
    if (!accepted.isDouble() || !ids.isArray()) return std::nullopt;
    const double count = accepted.toDouble();
    if (count != std::floor(count)) return std::nullopt;
    ClientDiagnosticsUploadResponse response;
    response.accepted = qint64(count);
    for (const QJsonValue& id : ids.toArray()) {
        if (!id.isString()) return std::nullopt;
        response.eventIds.append(id.toString());
    }
    return response;
}
