#pragma once

#include "platform/ProcessLauncher.h"

// QProcess::startDetached with every standard stream on the null device.
class QtProcessLauncher : public ProcessLauncher {
public:
    Result<Unit, QString> startDetached(const QString& program, const QStringList& arguments) override;
};
