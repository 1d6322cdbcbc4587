#pragma once

#include <QString>

// The account as verify-code returns it.
struct BackendUser {
    QString id;
    QString email;
    QString createdAt;
};
