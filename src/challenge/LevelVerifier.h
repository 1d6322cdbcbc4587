#pragma once

#include "challenge/FolderSnapshot.h"
#include "challenge/Lesson.h"

#include <QSet>
#include <QString>

// Decides whether an automatic lesson has been done, by looking at the
// observed folder and comparing it with the snapshot taken at the start.
class LevelVerifier {
public:
    static const QSet<QString>& imageExtensions();
    static const QSet<QString>& videoExtensions();

    // Begins a lesson: forgets what was seen missing during the last one.
    void start(const Lesson& lesson);

    // True when every check of the lesson holds now. Records items of
    // `missingThenPresent` checks that are missing at this call.
    bool evaluate(const Lesson& lesson, const QString& lessonURL, const FolderSnapshot& baseline);

    bool passes(const LevelCheck& check, const QString& levelURL, const FolderSnapshot& baseline) const;

    // Non-hidden, non-directory names in the baseline's folder now that were
    // not there when the baseline was taken.
    static QSet<QString> newFiles(const FolderSnapshot& baseline);

    const QSet<QString>& observedMissing() const { return m_observedMissing; }

private:
    QSet<QString> m_observedMissing;
};
