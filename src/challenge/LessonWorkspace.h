#pragma once

#include <QStringList>

// What is opened for the learner when a lesson starts. Paths are relative to
// the lesson folder.
struct LessonWorkspace {
    bool opensLessonFolder = true;
    QStringList finderFolders; // each in a file-manager window of its own
    QStringList textDocuments; // each in the text editor

    // The shared default: the lesson folder, nothing else.
    static LessonWorkspace lessonFolder() { return {true, {}, {}}; }

    bool operator==(const LessonWorkspace&) const = default;
};
