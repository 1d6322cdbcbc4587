#pragma once

#include "platform/Settings.h"

#include <QString>

#include <functional>
#include <memory>

// What a self-test run mode works in: a fresh folder, defaults of its own
// for each check, and where its report lines go.
struct SelfTestEnvironment {
    QString workDirectory;
    std::function<std::shared_ptr<Settings>(const QString& name)> makeDefaults;
    std::function<void(const QString& line)> print;
};
