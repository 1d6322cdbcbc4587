#pragma once

#include <memory>

class ChallengeController;
class ChallengePanelController;
class ChallengeReader;
class Settings;

// The practice mode as the application runs it: the controller on the user's
// defaults, practice folders on the Desktop (or in Documents), the desktop's
// file manager and text editor, message-box alerts, Qt timers, and its window.
namespace ChallengeFactory {

struct Challenge {
    // Declared first so that it outlives the controller, which unhooks its
    // callbacks when it goes.
    std::shared_ptr<ChallengePanelController> window;
    std::unique_ptr<ChallengeController> controller;
};

// `reader` reads the tasks aloud. Without `settings` the user's own defaults
// are used.
Challenge make(std::shared_ptr<ChallengeReader> reader, std::shared_ptr<Settings> settings = nullptr);

} // namespace ChallengeFactory
