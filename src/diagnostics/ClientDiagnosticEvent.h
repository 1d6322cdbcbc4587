#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

// One diagnostics event as it is queued on disk and uploaded. Every field is
// text except `details`.
struct ClientDiagnosticEvent {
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

    QJsonObject toJson() const;
    // Nothing unless every key is present with the right type.
    static std::optional<ClientDiagnosticEvent> fromJson(const QJsonValue& value);

    bool operator==(const ClientDiagnosticEvent&) const = default;
};
