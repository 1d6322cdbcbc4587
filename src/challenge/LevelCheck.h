#pragma once

#include <QString>

// One condition of an automatic lesson. Paths are relative to the observed
// folder and use "/" between components.
struct LevelCheck {
    enum class Kind {
        fileExists,
        fileMissing,
        directoryExists,
        fileMoved,
        newFileInDirectory,
        fileContentContains,
        fileContentExcludes,
        fileContentOccurrenceAtLeast,
        missingThenPresent,
        newFileInRoot,
        newDirectoryInRoot,
        newImageInRoot,
        newVideoInRoot,
    };

    Kind kind = Kind::fileExists;
    QString path;  // the item checked; for fileMoved the origin
    QString to;    // fileMoved only
    QString text;  // content checks only
    int count = 0; // fileContentOccurrenceAtLeast only

    static LevelCheck fileExists(const QString& p) { return {Kind::fileExists, p, {}, {}, 0}; }
    static LevelCheck fileMissing(const QString& p) { return {Kind::fileMissing, p, {}, {}, 0}; }
    static LevelCheck directoryExists(const QString& p) { return {Kind::directoryExists, p, {}, {}, 0}; }
    static LevelCheck fileMoved(const QString& from, const QString& to) { return {Kind::fileMoved, from, to, {}, 0}; }
    static LevelCheck newFileInDirectory(const QString& p) { return {Kind::newFileInDirectory, p, {}, {}, 0}; }
    static LevelCheck fileContentContains(const QString& p, const QString& t)
    {
        return {Kind::fileContentContains, p, {}, t, 0};
    }
    static LevelCheck fileContentExcludes(const QString& p, const QString& t)
    {
        return {Kind::fileContentExcludes, p, {}, t, 0};
    }
    static LevelCheck fileContentOccurrenceAtLeast(const QString& p, const QString& t, int n)
    {
        return {Kind::fileContentOccurrenceAtLeast, p, {}, t, n};
    }
    static LevelCheck missingThenPresent(const QString& p) { return {Kind::missingThenPresent, p, {}, {}, 0}; }
    static LevelCheck newFileInRoot() { return {Kind::newFileInRoot, {}, {}, {}, 0}; }
    static LevelCheck newDirectoryInRoot() { return {Kind::newDirectoryInRoot, {}, {}, {}, 0}; }
    static LevelCheck newImageInRoot() { return {Kind::newImageInRoot, {}, {}, {}, 0}; }
    static LevelCheck newVideoInRoot() { return {Kind::newVideoInRoot, {}, {}, {}, 0}; }

    bool operator==(const LevelCheck&) const = default;
};
