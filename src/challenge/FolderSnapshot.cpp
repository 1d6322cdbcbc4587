#include "challenge/FolderSnapshot.h"

#include <QDir>
#include <QFileInfo>

FolderSnapshot FolderSnapshot::capture(const QString& folder)
{
    FolderSnapshot snapshot;
    snapshot.root = folder;
    const QDir dir(folder);
    // QDir::System keeps sockets, fifos and broken links, which count as files.
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name.startsWith(QLatin1Char('.'))) continue;
        if (entry.isDir()) {
            snapshot.directoryNames.insert(name);
        } else {
            snapshot.fileNames.insert(name);
        }
    }
    return snapshot;
}
