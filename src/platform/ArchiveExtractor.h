#pragma once

#include "platform/Result.h"

#include <QString>

// Unpacks an archive into a folder.
class ArchiveExtractor {
public:
    virtual ~ArchiveExtractor() = default;

    // Extracts every entry of `archivePath` below `destination` (created when
    // missing). An archive with an entry that would land outside
    // `destination` (an absolute path, "..", a link pointing out) is refused
    // as a whole. The error is a short Chinese text for the user.
    virtual Result<Unit, QString> extract(const QString& archivePath, const QString& destination) = 0;
};
