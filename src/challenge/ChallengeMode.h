#pragma once

#include <QString>

// Learning mode shows and reads the steps; challenge mode only the task.
// The raw values are stored under "challengeMode".
enum class ChallengeMode { learn = 0, challenge = 1 };

inline QString challengeModeName(ChallengeMode mode)
{
    return mode == ChallengeMode::challenge ? QStringLiteral("挑战模式") : QStringLiteral("学习模式");
}
