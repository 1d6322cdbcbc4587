#pragma once

// The counts shown in the challenge window's cleanup menu.
struct ChallengeCleanupStatus {
    int practiceFolderCount = 0;  // lesson folders present in the root
    int completedLessonCount = 0; // lesson ids in either progress set

    bool operator==(const ChallengeCleanupStatus&) const = default;
};
