#pragma once

#include <QString>

// One row of the lesson list: "1.1  复制文件  ✓★".
struct ChallengeLessonItem {
    QString title;

    bool operator==(const ChallengeLessonItem&) const = default;
};
