#pragma once

// The help center as its owner sees it: built once and kept; shown from the
// tray menu and the main window's help button.
class HelpCenterWindow {
public:
    virtual ~HelpCenterWindow() = default;
    // Brings the window to the front.
    virtual void showWindow() = 0;
};
