#include "app/ClientDiagnosticsSetup.h"

#include "backend/BackendConfig.h"
#include "backend/SessionHolder.h"
#include "diagnostics/ClientDiagnostics.h"
#include "knowledge/MacHardwareInfo.h"
#include "platform/BundleInfo.h"
#include "platform/linux/LinuxPaths.h"
#include "platform/linux/QtHttpTransport.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/QtSerialQueue.h"
#include "platform/linux/QtSettings.h"

#include <QSysInfo>

namespace ClientDiagnosticsSetup {

std::shared_ptr<ClientDiagnostics> makeDefault(std::shared_ptr<const SessionHolder> sessions)
{
    ClientDiagnostics::Environment env;
    env.transport = QtHttpTransport::create();
    env.scheduler = std::make_shared<QtScheduler>();
    env.queue = std::make_shared<QtSerialQueue>(QStringLiteral("voxbee.diagnostics"));
    env.baseURL = [] { return BackendConfig::baseURL(); };
    env.sessionToken = [sessions]() -> std::optional<QString> {
        if (const auto session = sessions->current()) return session->token;
        return std::nullopt;
    };
    env.machineModel = [] { return MacHardwareInfo::macModel(); };
    env.osVersion = QSysInfo::prettyProductName();
    env.takeVersions(BundleInfo::main());
    return ClientDiagnostics::create(LinuxPaths().applicationSupport(), std::make_shared<QtSettings>(), true,
                                     std::move(env));
}

} // namespace ClientDiagnosticsSetup
