#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The JSON body of an error reply.
struct BackendErrorEnvelope {
    std::optional<QString> error; // text meant for the user
    std::optional<qint64> retryAfterSeconds;

    // Nothing when the body is empty or not such an object.
    static std::optional<BackendErrorEnvelope> decode(const QByteArray& body);

    bool operator==(const BackendErrorEnvelope&) const = default;
};
