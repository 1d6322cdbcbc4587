#pragma once

#include "challenge/LessonWorkspace.h"
#include "challenge/LevelCheck.h"
#include "challenge/MaterialError.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// How a lesson is judged: by its checks, or by the learner's own confirmation.
enum class LessonVerification { automatic, manual };

// Which folder is watched while the lesson is active.
enum class LessonObservation { lessonFolder, desktopImage, desktopVideo };

// Lays out the practice material inside the fresh lesson folder; stops at the
// first error, keeping what was already made.
using LessonSetup = std::function<std::optional<MaterialError>(const QString& lessonFolder)>;

// One practice task. `id` is unit × 100 + `number`.
struct Lesson {
    int id = 0;
    int number = 0;
    QString folderName;
    QString title;
    QString goal;
    QString steps;
    QString spokenGoal;
    QString spokenSteps;
    QString shortcut;
    QString shortcutHint;
    LessonVerification verification = LessonVerification::manual;
    LessonWorkspace workspace = LessonWorkspace::lessonFolder();
    std::optional<QString> applicabilityNote;
    LessonObservation observation = LessonObservation::lessonFolder;
    LessonSetup setup;
    QList<LevelCheck> checks;

    int unitID() const { return id / 100; }
    bool isManual() const { return verification == LessonVerification::manual; }

    // How the lesson is judged, for lessons not judged by their own folder
    // (manual, Desktop picture, Desktop video); absent otherwise.
    std::optional<QString> judgementNote() const;
};
