#pragma once

#include "challenge/ChallengeMode.h"
#include "challenge/ChallengeUnitItem.h"

#include <QList>
#include <QString>

#include <optional>

// Everything the challenge window shows, pushed by the controller on each
// change. The window keeps no state of its own beyond the last one.
struct ChallengePanelState {
    QList<ChallengeUnitItem> units;
    int selectedUnitIndex = 0;
    int selectedLessonIndex = 0;
    ChallengeMode mode = ChallengeMode::learn;
    QString progressText;                     // "学会 3/36 · 挑战 1/36"
    QString taskTitle;                        // "单元 1 · 第 1 课：复制文件"
    QString taskText;                         // "目标：…"
    std::optional<QString> applicabilityText; // "适用范围：…", absent hides the line
    std::optional<QString> stepsText;         // "做法：…", absent while the steps are hidden
    QString statusText;
    std::optional<QString> completionNote; // for "判定说明"; absent hides the button
    QString startButtonTitle;
    QString hintButtonTitle;
    QString nextButtonTitle;
    bool isCompleteEnabled = false; // "完成本课": a started manual lesson
};
