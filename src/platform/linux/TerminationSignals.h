#pragma once

#include <functional>

// SIGTERM, SIGINT and SIGHUP (a log-out, `kill`, Ctrl+C in a terminal) end
// the program through its event loop, as quitting from the menu does, so
// that the shutdown work runs and the exit counts as a clean one.
namespace TerminationSignals {

// Calls `quit` on the main thread when one of the signals arrives. Once per
// process; needs a running Qt application.
void install(std::function<void()> quit);

} // namespace TerminationSignals
