#pragma once

#include <QByteArray>
#include <QStringList>

#include <optional>

// The backend's answer to an upload: how many events it stored and their ids.
struct ClientDiagnosticsUploadResponse {
    qint64 accepted = 0;
    QStringList eventIds;

    // Nothing when the body is not such an object.
    static std::optional<ClientDiagnosticsUploadResponse> decode(const QByteArray& body);
};
