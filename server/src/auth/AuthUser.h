#pragma once

#include <QJsonObject>
#include <QString>

// A signed-in user as the client sees it ("id", "email", "createdAt").
struct AuthUser {
    QString id;
    QString email;
    QString createdAt; // ISO 8601, UTC

    QJsonObject toJson() const
    {
        return QJsonObject{
            {QStringLiteral("id"), id}, {QStringLiteral("email"), email}, {QStringLiteral("createdAt"), createdAt}};
    }
};
