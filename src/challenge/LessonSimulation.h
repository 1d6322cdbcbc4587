#pragma once

#include <QList>
#include <QString>

#include <functional>

// The correct action of each automatic lesson, done directly on the files, as
// a learner's keyboard work would leave them. A lesson whose check needs to
// see an intermediate state (106: gone, then back) has several phases; the
// lesson is evaluated after each one.
namespace LessonSimulation {

using Phase = std::function<bool(const QString& lessonFolder, const QString& observedFolder)>;

// Empty for lessons without a simulation (the manual ones).
QList<Phase> correctAction(int lessonID);

} // namespace LessonSimulation
