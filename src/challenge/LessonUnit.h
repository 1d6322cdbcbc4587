#pragma once

#include "challenge/Lesson.h"

#include <QList>
#include <QString>

struct LessonUnit {
    int id = 0; // 1 to 7
    QString title;
    QString description;
    QList<Lesson> lessons;
};
