#pragma once

#include "backend/BackendOperation.h"

#include <QString>

#include <optional>

struct HttpTransportError;

// Every failure of a call to the backend.
class BackendError {
public:
    enum class Kind {
        server,          // a status outside the success range, or a failed stream (status 0)
        network,         // the request did not complete
        notLoggedIn,     // a call that needs a session was made without one
        invalidResponse, // no HTTP reply, no body, or a body that is not the expected record
        insecureAddress, // a token or code would have gone out in clear text; never sent
    };

    static BackendError server(int statusCode, QString message, std::optional<qint64> retryAfterSeconds = std::nullopt);
    static BackendError network(QString description);
    static BackendError notLoggedIn();
    static BackendError invalidResponse();
    // `message`: what the user reads (the address and what to do).
    static BackendError insecureAddress(QString message);

    Kind kind() const { return m_kind; }
    bool is(Kind kind) const { return m_kind == kind; }
    // Meaningful for `server` only (0 otherwise).
    int statusCode() const { return m_statusCode; }
    std::optional<qint64> retryAfterSeconds() const { return m_retryAfterSeconds; }
    // The server message, or the transport's description for `network`.
    QString message() const { return m_message; }

    // The text shown to the user when a call of `operation` failed.
    QString userMessage(BackendOperation operation) const;
    QString description() const { return userMessage(BackendOperation::general); }

    bool operator==(const BackendError&) const = default;

private:
    BackendError(Kind kind, int statusCode, QString message, std::optional<qint64> retry)
        : m_kind(kind), m_statusCode(statusCode), m_message(std::move(message)), m_retryAfterSeconds(retry)
    {
    }

    Kind m_kind;
    int m_statusCode = 0;
    QString m_message;
    std::optional<qint64> m_retryAfterSeconds;
};

// The user text for a failure that is not a BackendError: the transport's
// own description, except that being offline reads like the offline case
// of a BackendError.
QString userMessageForTransportError(const HttpTransportError& error);
