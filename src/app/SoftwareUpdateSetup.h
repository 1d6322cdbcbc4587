#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class SoftwareUpdateManager;

// The update manager on the real platform: the backend over HTTP, message
// boxes and the progress window, libarchive, Ed25519 signatures and the
// installer started through nohup.
namespace SoftwareUpdateSetup {

// Made on the main thread; `terminate` ends the program (after a clean-exit
// mark) once the installer has been started.
std::shared_ptr<SoftwareUpdateManager> makeDefault(std::function<void()> terminate);

// What a start found of an update that was killed half-way, run before
// anything reads the bundle: the log line to write once the log is fresh,
// and whether the running program is the half-installed one, which must
// hand over to the bundle's program.
struct Recovery {
    std::optional<QString> logLine;
    std::optional<QString> restartWith;
};
Recovery recoverInterruptedInstall();

} // namespace SoftwareUpdateSetup
