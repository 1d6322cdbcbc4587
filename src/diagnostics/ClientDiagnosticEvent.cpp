#include "diagnostics/ClientDiagnosticEvent.h"

#include <QJsonValue>

namespace {

// Field keys in the order they are written.
const QString kEventId = QStringLiteral("eventId");
const QString kInstallId = QStringLiteral("installId");
const QString kKind = QStringLiteral("kind");
const QString kAppVersion = QStringLiteral("appVersion");
const QString kBuildVersion = QStringLiteral("buildVersion");
const QString kOsVersion = QStringLiteral("osVersion");
const QString kMacModel = QStringLiteral("macModel");
const QString kLastAction = QStringLiteral("lastAction");
const QString kRecognizer = QStringLiteral("recognizer");
const QString kMessage = QStringLiteral("message");
const QString kDetails = QStringLiteral("details");
const QString kOccurredAt = QStringLiteral("occurredAt");

} // namespace

QJsonObject ClientDiagnosticEvent::toJson() const
{
    QJsonObject detailsObject;
    for (auto it = details.constBegin(); it != details.constEnd(); ++it)
        detailsObject.insert(it.key(), it.value());
    return QJsonObject{
        {kEventId, eventId},       {kInstallId, installId},       {kKind, kind},
        {kAppVersion, appVersion}, {kBuildVersion, buildVersion}, {kOsVersion, osVersion},
        {kMacModel, macModel},     {kLastAction, lastAction},     {kRecognizer, recognizer},
        {kMessage, message},       {kDetails, detailsObject},     {kOccurredAt, occurredAt},
    };
}

std::optional<ClientDiagnosticEvent> ClientDiagnosticEvent::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    bool complete = true;
    auto text = [&](const QString& key) {
        const QJsonValue v = object.value(key);
        if (!v.isString()) complete = false;
        return v.toString();
    };
    ClientDiagnosticEvent event;
    event.eventId = text(kEventId);
    event.installId = text(kInstallId);
    event.kind = text(kKind);
    event.appVersion = text(kAppVersion);
    event.buildVersion = text(kBuildVersion);
    event.osVersion = text(kOsVersion);
    event.macModel = text(kMacModel);
    event.lastAction = text(kLastAction);
    event.recognizer = text(kRecognizer);
    event.message = text(kMessage);
    event.occurredAt = text(kOccurredAt);
    const QJsonValue detailsValue = object.value(kDetails);
    if (!detailsValue.isObject()) return std::nullopt;
    const QJsonObject detailsObject = detailsValue.toObject();
    for (auto it = detailsObject.constBegin(); it != detailsObject.constEnd(); ++it) {
        if (!it.value().isString()) return std::nullopt;
        event.details.insert(it.key(), it.value().toString());
    }
    if (!complete) return std::nullopt;
    return event;
}
