#pragma once

#include "platform/ProcessLauncher.h"

#include <optional>
#include <vector>

// Records what would have been started; a test can make starting fail.
class FakeProcessLauncher : public ProcessLauncher {
public:
    struct Launch {
        QString program;
        QStringList arguments;
    };
    Result<Unit, QString> startDetached(const QString& program, const QStringList& arguments) override
    {
        launches.push_back({program, arguments});
        if (failure) return Result<Unit, QString>::failure(*failure);
        return Result<Unit, QString>::success({});
    }

    std::vector<Launch> launches;
    std::optional<QString> failure;
};
