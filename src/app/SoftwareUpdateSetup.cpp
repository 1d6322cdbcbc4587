#include "app/SoftwareUpdateSetup.h"

#include "backend/BackendConfig.h"
#include "platform/BundleInfo.h"
#include "platform/linux/Ed25519BundleVerifier.h"
#include "platform/linux/LibarchiveExtractor.h"
#include "platform/linux/LinuxPaths.h"
#include "platform/linux/QtHttpTransport.h"
#include "platform/linux/QtMainQueue.h"
#include "platform/linux/QtProcessLauncher.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/QtSerialQueue.h"
#include "platform/linux/QtSettings.h"
#include "update/SoftwareUpdateManager.h"
#include "update/widgets/QtSoftwareUpdateView.h"

#include <QCoreApplication>

namespace SoftwareUpdateSetup {

std::shared_ptr<SoftwareUpdateManager> makeDefault(std::function<void()> terminate)
{
    SoftwareUpdateManager::Environment env;
    env.transport = QtHttpTransport::create();
    env.scheduler = std::make_shared<QtScheduler>();
    env.mainQueue = std::make_shared<QtMainQueue>();
    env.workQueue = std::make_shared<QtSerialQueue>(QStringLiteral("voxbee.update.verify"));
    env.defaults = std::make_shared<QtSettings>();
    env.view = std::make_shared<QtSoftwareUpdateView>();
    env.extractor = std::make_shared<LibarchiveExtractor>();
    env.signatureVerifier = std::make_shared<Ed25519BundleVerifier>();
    env.launcher = std::make_shared<QtProcessLauncher>();
    env.baseURL = [] { return BackendConfig::baseURL(); };
    // BundleInfo::main() lives for the whole process.
    env.bundle = std::shared_ptr<const BundleInfo>(std::shared_ptr<const BundleInfo>(), &BundleInfo::main());
    env.temporaryDirectory = LinuxPaths().temporary();
    env.processId = QCoreApplication::applicationPid();
    env.terminate = std::move(terminate);
    return SoftwareUpdateManager::create(std::move(env));
}

Recovery recoverInterruptedInstall()
{
    Recovery recovery;
    const QString app = FileBundleInfo::locateFromExecutable(QCoreApplication::applicationDirPath());
    if (app.isEmpty()) return recovery; // a bare build has nothing to recover
    Ed25519BundleVerifier verifier;
    using Backup = SoftwareUpdateManager::InstallRecovery::Backup;
    switch (SoftwareUpdateManager::recoverInterruptedInstall(app, verifier).backup) {
    case Backup::none:
        break;
    case Backup::restored:
        recovery.logLine = QStringLiteral("上次更新没有装完，已恢复原来的版本");
        recovery.restartWith = app + QStringLiteral("/bin/voxbee");
        break;
    case Backup::removed:
        recovery.logLine = QStringLiteral("上次更新已经装好，已删除旧版本的备份");
        break;
    case Backup::failed:
        recovery.logLine = QStringLiteral("上次更新没有装完，恢复原来的版本失败，请重新安装柚柚");
        break;
    }
    return recovery;
}

} // namespace SoftwareUpdateSetup
