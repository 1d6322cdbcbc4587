#pragma once

#include "app/AppDelegate.h"

// The delegate's environment as the running program has it: the user's
// defaults, Qt's main queue and timers, X11 hot keys and active-window
// watch, client diagnostics, the assistant with its windows, the practice
// controller with its window and task reader. Main thread, after the
// QApplication exists.
namespace ApplicationAssembly {

AppDelegate::Environment environment();

// The shared secret store of the signed-in session (the Secret Service, or an
// owner-only file where none runs); once per process.
void installSecretStore();

} // namespace ApplicationAssembly
