#pragma once

#include <QString>

// Where the program keeps its files. All folders are absolute paths; none is
// created by asking for it.
class Paths {
public:
    virtual ~Paths() = default;

    virtual QString home() const = 0;
    // Folder of Voxbee.log.
    virtual QString logFolder() const = 0;
    // Per-user application data ("local.qmr.voxbee"): diagnostics, secret fallback.
    virtual QString applicationSupport() const = 0;
    virtual QString desktop() const = 0;
    virtual QString documents() const = 0;
    virtual QString temporary() const = 0;

    QString logFile() const { return logFolder() + QStringLiteral("/Voxbee.log"); }
};
