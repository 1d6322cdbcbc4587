#pragma once

// Whether the application is on its way out. A quit first closes every
// window (Qt 6), so a window whose closing means "the user left it" asks
// here before acting on a close. Main thread only.
namespace ApplicationQuitWatch {

// Starts watching for the application's quit; safe to call more than once.
// Needs the application object.
void install();

// True from the quit request until the event loop has ended.
bool isQuitting();

} // namespace ApplicationQuitWatch
