#pragma once

#include "platform/SelfTestEnvironment.h"

#include <functional>

// Runs a self-test in a temporary folder (removed afterwards) with an ini
// file per check, so the user's files and defaults stay untouched; the
// report goes to standard output. 0 when `body` reports success, else 1.
namespace SelfTestSandbox {

int run(const QString& folderPrefix, const std::function<bool(SelfTestEnvironment)>& body);

} // namespace SelfTestSandbox
