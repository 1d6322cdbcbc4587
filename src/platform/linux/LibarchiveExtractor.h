#pragma once

#include "platform/ArchiveExtractor.h"

// Zip extraction with libarchive. Every entry is checked before anything is
// written, so a refused archive leaves nothing behind in the destination.
class LibarchiveExtractor : public ArchiveExtractor {
public:
    Result<Unit, QString> extract(const QString& archivePath, const QString& destination) override;

    // Whether an entry path stays below the destination: relative, no ".."
    // component. A link target is judged from the folder of its entry.
    static bool staysInside(const QString& entryPath);
    static bool linkStaysInside(const QString& entryPath, const QString& linkTarget);
};
