#pragma once

#include "challenge/ChallengeCleanupStatus.h"
#include "challenge/ChallengeMode.h"
#include "challenge/ChallengePanelState.h"

#include <functional>

// The practice window as the controller sees it. It renders the state it is
// given and reports each user action through the callbacks, which the
// controller sets. While it applies an update it fires no callback.
class ChallengePanel {
public:
    virtual ~ChallengePanel() = default;

    virtual void update(const ChallengePanelState& state) = 0;
    // Brings the window to the front and activates the application.
    virtual void showAndActivate() = 0;

    std::function<void(int unitIndex)> onSelectUnit;
    std::function<void(int lessonIndex)> onSelectLesson;
    std::function<void()> onStart;         // "开始这一课"
    std::function<void()> onHint;          // "帮助"
    std::function<void()> onNext;          // "下一课"
    std::function<void()> onComplete;      // "完成本课"
    std::function<void()> onAskAssistant;  // "问助手"
    std::function<void()> onCleanupLesson; // "清理这一课"
    std::function<void()> onCleanupAllFiles;
    std::function<void()> onResetProgress;
    std::function<void()> onClearAll;
    std::function<void(ChallengeMode)> onModeChange;
    std::function<ChallengeCleanupStatus()> cleanupStatusProvider;
};
