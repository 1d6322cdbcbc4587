#pragma once

#include "platform/Result.h"

#include <QString>
#include <QStringList>

// Starts programs that outlive this process.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;

    // Starts `program` detached, standard input, output and error on the
    // null device. The error is the system's description.
    virtual Result<Unit, QString> startDetached(const QString& program, const QStringList& arguments) = 0;
};
