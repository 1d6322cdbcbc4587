#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <optional>

// One parsed request. Header names are kept in lower case so lookups are
// case-insensitive as HTTP requires.
struct HttpRequest {
    QByteArray method;
    QByteArray target; // as sent, e.g. "/v1/app/latest?x=1"
    QString path;      // percent-decoded path without the query
    QUrlQuery query;
    int versionMinor = 1; // HTTP/1.<minor>
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QHostAddress peer;

    std::optional<QByteArray> header(const QByteArray& lowerName) const
    {
        for (const auto& h : headers) {
            if (h.first == lowerName) return h.second;
        }
        return std::nullopt;
    }

    // Whether the connection stays open after the reply (HTTP/1.1 default,
    // HTTP/1.0 only when asked for).
    bool wantsKeepAlive() const
    {
        const QByteArray connection = header("connection").value_or(QByteArray()).toLower();
        if (connection.contains("close")) return false;
        if (versionMinor == 0) return connection.contains("keep-alive");
        return true;
    }

    // The bearer token of the "Authorization" header, if it has one.
    std::optional<QByteArray> bearerToken() const
    {
        const auto value = header("authorization");
        if (!value) return std::nullopt;
        static const QByteArray prefix("bearer ");
        if (value->size() < prefix.size() || value->left(prefix.size()).toLower() != prefix) return std::nullopt;
        return value->mid(prefix.size()).trimmed();
    }
};
