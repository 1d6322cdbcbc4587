#pragma once

#include <QString>

// A signed-in session: the bearer token as the backend issued it and the
// account's e-mail as the backend spells it (may be empty).
struct BackendSession {
    QString token;
    QString email;

    bool operator==(const BackendSession&) const = default;
};
