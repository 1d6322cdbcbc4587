#pragma once

#include "app/RunMode.h"

// Runs one non-interactive mode inside an application object of the kind it
// needs and returns the process exit status.
int runNonInteractiveMode(RunMode mode, int& argc, char** argv, const QStringList& arguments);

// The menu-bar application: returns only when the event loop ends.
int runNormalStart(int& argc, char** argv);
