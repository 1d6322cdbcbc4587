#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Reply of request-code. A development backend echoes the code.
struct RequestCodeResponse {
    std::optional<bool> success;
    std::optional<qint64> expiresInSeconds;
    std::optional<QString> devCode;

    static std::optional<RequestCodeResponse> decode(const QByteArray& body);
};
