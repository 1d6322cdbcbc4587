#include "update/AppUpdateInfo.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

std::optional<AppUpdateInfo> AppUpdateInfo::decode(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(QStringLiteral("version"));
    const QJsonValue downloadPath = object.value(QStringLiteral("downloadPath"));
    const QJsonValue sha256 = object.value(QStringLiteral("sha256"));
    const QJsonValue bytes = object.value(QStringLiteral("bytes"));
    const QJsonValue builtAt = object.value(QStringLiteral("builtAt"));
    if (!version.isString() || !downloadPath.isString() || !sha256.isString() || !bytes.isDouble()) return std::nullopt;
    const double size = bytes.toDouble();
    if (size != std::floor(size) || std::abs(size) > 9.0e15) return std::nullopt;
    if (!builtAt.isUndefined() && !builtAt.isNull() && !builtAt.isString()) return std::nullopt;

    AppUpdateInfo info;
    info.version = version.toString();
    info.downloadPath = downloadPath.toString();
    info.sha256 = sha256.toString();
    info.bytes = qint64(size);
    if (builtAt.isString()) info.builtAt = builtAt.toString();
    return info;
}
