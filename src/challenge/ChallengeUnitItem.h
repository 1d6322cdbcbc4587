#pragma once

#include "challenge/ChallengeLessonItem.h"

#include <QList>
#include <QString>

// One row of the unit list with the rows of its lessons.
struct ChallengeUnitItem {
    QString title;  // "单元 1  文件基础"
    QString detail; // done lessons "/" lessons of the unit
    QList<ChallengeLessonItem> lessons;

    bool operator==(const ChallengeUnitItem&) const = default;
};
