#pragma once

#include <functional>
#include <memory>

class SoftwareUpdateManager;

// The update manager on the real platform: the backend over HTTP, message
// boxes and the progress window, libarchive, Ed25519 signatures and the
// installer started through nohup.
namespace SoftwareUpdateSetup {

// Made on the main thread; `terminate` ends the program (after a clean-exit
// mark) once the installer has been started.
std::shared_ptr<SoftwareUpdateManager> makeDefault(std::function<void()> terminate);

} // namespace SoftwareUpdateSetup
