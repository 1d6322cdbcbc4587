#pragma once

#include <memory>

// The menu-bar application's delegate: owns the long-lived controllers, the
// tray icon and the global hot key for the life of the process.
class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
public:
    AppDelegate();
    ~AppDelegate();

    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    // Closing every window never quits.
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
};
