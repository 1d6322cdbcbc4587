#pragma once

#include "platform/WebSocket.h"

#include <QMap>
#include <QString>
#include <QUrl>

// Where a cloud speech WebSocket connects, and the header fields of its opening request.
struct VoiceEndpoint {
    QUrl url;
    QMap<QString, QString> headers;

    HttpHeaders httpHeaders() const
    {
        HttpHeaders out;
        for (auto it = headers.cbegin(); it != headers.cend(); ++it)
            out.append({it.key().toUtf8(), it.value().toUtf8()});
        return out;
    }
};
