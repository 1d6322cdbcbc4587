#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The latest published version as the backend describes it.
struct AppUpdateInfo {
    QString version;
    QString downloadPath; // a URL, or a path on the backend
    QString sha256;       // hexadecimal, any case
    qint64 bytes = 0;
    std::optional<QString> builtAt;

    // Nothing unless the body is an object with every required key of the
    // right type; empty texts and sizes below 1 still decode (see `isUsable`).
    static std::optional<AppUpdateInfo> decode(const QByteArray& body);
    bool isUsable() const { return !version.isEmpty() && !downloadPath.isEmpty() && bytes >= 1; }

    bool operator==(const AppUpdateInfo&) const = default;
};
