#pragma once

#include "platform/ArchiveExtractor.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <optional>
#include <utility>

// Zip extraction with libarchive. Every entry is checked before anything is
// written, so a refused archive leaves nothing behind in the destination.
class LibarchiveExtractor : public ArchiveExtractor {
public:
    Result<Unit, QString> extract(const QString& archivePath, const QString& destination) override;

    // Whether an entry path stays below the destination: relative, no ".."
    // component.
    static bool staysInside(const QString& entryPath);

    // Where the links of one archive lead once written, each link met on the
    // way followed as the file system would.
    class LinkResolver {
    public:
        // (entry path, link target) of every symbolic link in the archive.
        explicit LinkResolver(const QList<std::pair<QString, QString>>& links);
        // The target's path below the destination, or nothing when it leaves
        // the destination, is absolute or loops.
        std::optional<QStringList> resolvedTarget(const QString& linkPath, const QString& target) const;
        // The first link among the folders above `entryPath`.
        std::optional<QString> linkOnTheWay(const QString& entryPath) const;
        // How many of `names` are the same path as `path`.
        static int occurrences(const QString& path, const QStringList& names);

    private:
        static QStringList components(const QString& path);
        std::optional<QStringList> resolve(QStringList from, const QString& target, int& budget) const;
        QHash<QString, QString> m_links;
    };
};
