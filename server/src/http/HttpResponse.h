#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// A complete reply. Errors carry the JSON envelope {"error", "retryAfterSeconds"}
// that the client turns into its own messages.
struct HttpResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    void addHeader(const QByteArray& name, const QByteArray& value) { headers.append(qMakePair(name, value)); }

    static HttpResponse json(int status, const QJsonObject& object);
    static HttpResponse error(int status, const QString& message, std::optional<int> retryAfterSeconds = std::nullopt);
    // The error for a status with the standard text for it.
    static HttpResponse error(int status);

    static QByteArray reasonPhrase(int status);
    static QString defaultMessage(int status);
};
