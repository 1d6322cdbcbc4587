#pragma once

#include "challenge/LessonUnit.h"

#include <QList>
#include <QStringList>

// The built-in practice content: seven units, 36 lessons, built once.
namespace SandboxLessonCatalog {

// Units 1 to 7 in order.
const QList<LessonUnit>& allUnits();
// Every lesson, in unit order and lesson order (101 … 705).
const QList<Lesson>& allLessons();

const Lesson* lesson(int id);
QStringList folderNames();

// A lesson the learner confirms with a button: default workspace, no note,
// watched in its own folder, no material and no checks.
Lesson manual(int id, int number, const QString& folderName, const QString& title, const QString& goal,
              const QString& steps, const QString& spokenGoal, const QString& spokenSteps, const QString& shortcut,
              const QString& shortcutHint);

} // namespace SandboxLessonCatalog
