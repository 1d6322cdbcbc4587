#pragma once

#include "platform/FingerprintProbe.h"

#include <QString>

#include <optional>

// What the assistant tells the backend about the user's computer, in one
// short Chinese line. Gathered once; every probe that fails only leaves its
// field absent.
struct MacHardwareInfo {
    std::optional<QString> modelName;
    std::optional<QString> modelIdentifier;
    std::optional<QString> chipName;
    std::optional<QString> memory;        // as a size with its unit, "16 GB"
    std::optional<QString> touchIDStatus; // one of the Touch ID texts

    // Reads the machine below `systemRoot` (DMI, /proc/cpuinfo, /proc/meminfo)
    // and asks the fingerprint service. Blocking: call it off the main thread.
    static MacHardwareInfo load(const FingerprintProbe& fingerprint, const QString& systemRoot = QStringLiteral("/"));

    // The present, non-empty fields joined by "，", or "未知".
    QString summary() const;

    // The kernel's model name (the DMI product name), absent when unknown.
    static std::optional<QString> kernelModel(const QString& systemRoot = QStringLiteral("/"));
    // The same for reports that need a value: "unknown" when absent.
    static QString macModel(const QString& systemRoot = QStringLiteral("/"));

    // Pure pieces of load(), exposed for their tables.
    static QString touchIDStatusText(FingerprintState state);
    // The processor's name from the text of /proc/cpuinfo.
    static std::optional<QString> processorName(const QString& cpuinfo);
    // The installed memory from the text of /proc/meminfo, worded as "16 GB".
    static std::optional<QString> memorySize(const QString& meminfo);
    // MemTotal (KiB) as the installed size: the kernel keeps a few percent
    // for itself, so round up to the nearest common module size when that is
    // close, otherwise to the next whole gigabyte.
    static QString memoryText(qint64 totalKiB);

    bool operator==(const MacHardwareInfo&) const = default;
};
