#pragma once

#include <memory>

class ClientDiagnostics;
class SessionHolder;

// The program's diagnostics recorder on the real platform: the user's
// application-support folder and defaults, the HTTP transport, the session
// token and the machine's model.
namespace ClientDiagnosticsSetup {

// Made on the main thread, after the application object exists.
std::shared_ptr<ClientDiagnostics> makeDefault(std::shared_ptr<const SessionHolder> sessions);

} // namespace ClientDiagnosticsSetup
