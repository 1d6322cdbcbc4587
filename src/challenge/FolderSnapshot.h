#pragma once

#include <QSet>
#include <QString>

// The names directly inside one folder at one moment, hidden entries left
// out. Not recursive; names only.
struct FolderSnapshot {
    QString root;
    QSet<QString> fileNames; // entries that are not directories
    QSet<QString> directoryNames;

    // Never fails: a folder that cannot be listed gives two empty sets.
    static FolderSnapshot capture(const QString& folder);
};
