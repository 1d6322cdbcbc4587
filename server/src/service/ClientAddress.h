#pragma once

#include "http/HttpRequest.h"

#include <QString>

// The address that rate limits are counted against: the peer, or, behind a
// trusted reverse proxy, the last address that proxy appended to
// "X-Forwarded-For" (earlier entries are whatever the client claimed).
inline QString clientAddress(const HttpRequest& request, bool trustForwardedFor)
{
    if (trustForwardedFor) {
        if (const auto forwarded = request.header("x-forwarded-for")) {
            const QString last = QString::fromLatin1(forwarded->split(',').last().trimmed()).left(64);
            if (!last.isEmpty()) return last;
        }
    }
    return request.peer.toString();
}
