#pragma once

#include "backend/BackendUser.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Reply of verify-code; every field is required.
struct VerifyCodeResponse {
    QString accessToken;
    BackendUser user;

    static std::optional<VerifyCodeResponse> decode(const QByteArray& body);
};
