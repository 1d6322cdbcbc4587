// A whole update on a temporary installation: the check and the archive come
// from a loopback server, the archive is verified with the real extractor and
// signature check, and the real installer script replaces the bundle.
#include "core/AppLog.h"
#include "integration/update/UpdateFixtures.h"
#include "platform/BundleManifest.h"
#include "platform/linux/Ed25519BundleVerifier.h"
#include "platform/linux/LibarchiveExtractor.h"
#include "platform/linux/QtHttpTransport.h"
#include "platform/linux/QtMainQueue.h"
#include "platform/linux/QtProcessLauncher.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/QtSerialQueue.h"
#include "platform/testing/MemorySettings.h"
#include "support/LoopbackHttpServer.h"
#include "support/RecordingUpdateView.h"
#include "support/TestEnvironment.h"
#include "update/SoftwareUpdateManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

using namespace UpdateFixtures;

namespace {

class UpdateEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = TestEnvironment::home() + "/e2e-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        keys = root + "/keys";
        installed = root + "/Applications/Voxbee.app";
        mark = root + "/started.txt";
        qputenv("VOXBEE_UPDATE_TEST_MARK", mark.toUtf8());
        ASSERT_TRUE(packageBundle({"keygen", keys}));
        ASSERT_TRUE(makeBundle(root, installed, "1.0.0", keys));
        ASSERT_TRUE(TestHelpers::writeFile(installed + "/Resources/only-in-1.0.txt", "old"));
    }
    QString version(const QString& app) const
    {
        return FileBundleInfo(app).string("CFBundleShortVersionString").value_or("");
    }

    // Runs the installer script to its end.
    int runInstaller(qint64 pid, const QString& target, const QString& replacement, const QString& work,
                     const std::function<void()>& whileRunning = {})
    {
        const QString script = root + "/install-update.sh";
        EXPECT_TRUE(TestHelpers::writeFile(script, SoftwareUpdateManager::installerScript().toUtf8()));
        QProcess installer;
        installer.start("/bin/sh", {script, QString::number(pid), target, replacement, work});
        EXPECT_TRUE(installer.waitForStarted());
        while (!installer.waitForFinished(50)) {
            QCoreApplication::processEvents();
            if (whileRunning) whileRunning();
        }
        return installer.exitCode();
    }

    QString root, keys, installed, mark;
};

TEST_F(UpdateEndToEndTest, SignedArchiveFromTheServerReplacesTheInstalledBundle)
{
    // The release's program notes its own version when started.
    ASSERT_TRUE(makeBundle(root, root + "/v2/Voxbee.app", "2.0.0", keys));
    const QString staging = root + "/release";
    QString release;
    ASSERT_TRUE(packageBundle(
        {"release", staging, "--binary", root + "/voxbee-2.0.0.sh", "--version", "2.0.0", "--key-dir", keys},
        &release));
    const QByteArray archive = TestHelpers::readFile(staging + "/Voxbee-2.0.0.zip");
    EXPECT_TRUE(release.contains("sha256: " + sha256Of(archive))) << release.toStdString();

    LoopbackHttpServer server(
        [&](const LoopbackHttpServer::Request& request, std::shared_ptr<LoopbackHttpServer::Connection> connection) {
            if (request.path == "/v1/app/latest") {
                const QByteArray record = QJsonDocument(QJsonObject{{"version", "2.0.0"},
                                                                    {"downloadPath", "/downloads/Voxbee-2.0.0.zip"},
                                                                    {"sha256", sha256Of(archive)},
                                                                    {"bytes", archive.size()}})
                                              .toJson();
                connection->write(LoopbackHttpServer::reply(200, record, {{"Content-Type", "application/json"}}));
            } else if (request.path == "/downloads/Voxbee-2.0.0.zip") {
                connection->write(LoopbackHttpServer::reply(200, archive, {{"Content-Type", "application/zip"}}));
            } else {
                connection->write(LoopbackHttpServer::reply(404));
            }
        });

    // Plays the running program: the installer waits for it to end.
    QProcess runningProgram;
    runningProgram.start("sleep", {"60"});
    ASSERT_TRUE(runningProgram.waitForStarted());

    auto view = std::make_shared<RecordingUpdateView>();
    view->autoAnswer = 0; // "现在更新"
    bool terminated = false;
    SoftwareUpdateManager::Environment env;
    env.transport = QtHttpTransport::create();
    env.scheduler = std::make_shared<QtScheduler>();
    env.mainQueue = std::make_shared<QtMainQueue>();
    env.workQueue = std::make_shared<QtSerialQueue>("voxbee.update.verify");
    env.defaults = std::make_shared<MemorySettings>();
    env.view = view;
    env.extractor = std::make_shared<LibarchiveExtractor>();
    env.signatureVerifier = std::make_shared<Ed25519BundleVerifier>();
    env.launcher = std::make_shared<QtProcessLauncher>();
    env.baseURL = [&] { return server.url(); };
    env.bundle = std::make_shared<FileBundleInfo>(installed);
    env.temporaryDirectory = root + "/tmp";
    env.processId = runningProgram.processId();
    env.terminate = [&] {
        terminated = true;
        runningProgram.kill();
    };
    const auto manager = SoftwareUpdateManager::create(env);

    manager->checkForUpdates(true);
    ASSERT_TRUE(TestHelpers::waitUntil(
        [&] { return terminated || (!view->alerts.empty() && view->alerts.back().title == "自动更新失败"); }, 20000));
    ASSERT_TRUE(terminated) << view->alerts.back().text.toStdString();
    EXPECT_EQ(view->alerts.front().title, QStringLiteral("发现新版本 2.0.0"));

    ASSERT_TRUE(TestHelpers::waitUntil([&] { return TestHelpers::readFile(mark).trimmed() == "2.0.0"; }, 20000))
        << TestHelpers::readFile(mark).constData();
    EXPECT_EQ(version(installed), "2.0.0");
    EXPECT_FALSE(QFileInfo::exists(installed + "/Resources/only-in-1.0.txt"));
    EXPECT_TRUE(Ed25519BundleVerifier().verify(installed, keys + "/update-signing-key.pem").ok());
    EXPECT_FALSE(QFileInfo::exists(installed + ".update-backup"));
    ASSERT_TRUE(
        TestHelpers::waitUntil([&] { return QDir(root + "/tmp").entryList({"YouyouUpdate-*"}).isEmpty(); }, 5000));
    ASSERT_EQ(server.requests.size(), 2);
}

TEST_F(UpdateEndToEndTest, InstallerKeepsTheOldBundleUntilTheCopySucceeds)
{
    ASSERT_TRUE(makeBundle(root, root + "/work/extracted/Voxbee.app", "2.0.0", keys));
    QProcess runningProgram;
    runningProgram.start("sleep", {"1"});
    ASSERT_TRUE(runningProgram.waitForStarted());

    int observedWhileRunning = 0;
    const int status =
        runInstaller(runningProgram.processId(), installed, root + "/work/extracted/Voxbee.app", root + "/work", [&] {
            if (runningProgram.state() != QProcess::Running) return;
            // Nothing is touched while the program still runs.
            EXPECT_EQ(version(installed), "1.0.0");
            EXPECT_FALSE(QFileInfo::exists(installed + ".update-backup"));
            EXPECT_FALSE(QFileInfo::exists(installed + ".update-new"));
            ++observedWhileRunning;
        });
    EXPECT_EQ(status, 0);
    EXPECT_GT(observedWhileRunning, 0);
    EXPECT_EQ(version(installed), "2.0.0");
    EXPECT_FALSE(QFileInfo::exists(installed + "/Resources/only-in-1.0.txt"));
    EXPECT_FALSE(QFileInfo::exists(installed + ".update-backup"));
    EXPECT_FALSE(QFileInfo::exists(root + "/work"));
    EXPECT_TRUE(TestHelpers::waitUntil([&] { return TestHelpers::readFile(mark).trimmed() == "2.0.0"; }));
}

TEST_F(UpdateEndToEndTest, FailedCopyLeavesTheOldBundleInPlaceAndStartsIt)
{
    QDir().mkpath(root + "/work");
    // The replacement vanished: the copy fails before the old bundle is touched.
    const int status = runInstaller(999999999, installed, root + "/work/extracted/Voxbee.app", root + "/work");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(version(installed), "1.0.0");
    EXPECT_EQ(TestHelpers::readFile(installed + "/Resources/only-in-1.0.txt"), "old");
    EXPECT_FALSE(QFileInfo::exists(installed + ".update-backup"));
    EXPECT_FALSE(QFileInfo::exists(installed + ".update-new"));
    EXPECT_FALSE(QFileInfo::exists(root + "/work"));
    EXPECT_TRUE(TestHelpers::waitUntil([&] { return TestHelpers::readFile(mark).trimmed() == "1.0.0"; }));
}

TEST_F(UpdateEndToEndTest, InstallerKilledAtAnyStepIsUndoneOrFinishedAtTheNextStart)
{
    using Backup = SoftwareUpdateManager::InstallRecovery::Backup;
    // The release, as a real signed archive, unpacked and verified for each run.
    const QString release = root + "/release/Voxbee.app";
    ASSERT_TRUE(makeBundle(root, release, "2.0.0", keys));
    ASSERT_TRUE(packageBundle({"sign", release, keys + "/update-signing.key"}));
    const QString zip = root + "/release/update.zip";
    ASSERT_TRUE(packageBundle({"archive", release, zip}));

    struct Case {
        const char* step;                           // where the installer is killed
        std::function<void(const QString&)> damage; // done to the target after the kill
        QString version;                            // at the target after the next start
        bool removedStaging;
        Backup backup;
        QString logLine; // with %1 the target
    };
    const Case cases[] = {
        {"staged", {}, "1.0.0", true, Backup::none, "已删除上次没有装完的更新：%1.update-new"},
        {"moved-aside", {}, "1.0.0", true, Backup::restored, "上次更新没有装完，已恢复原来的 App：%1"},
        {"installed", {}, "2.0.0", false, Backup::removed, "上次更新已装好，已删除旧版本的备份：%1.update-backup"},
        {"installed", [](const QString& target) { QFile::remove(target + "/bin/voxbee"); }, "1.0.0", false,
         Backup::restored, "上次更新没有装完，已恢复原来的 App：%1"},
    };
    const QString logPath = root + "/voxbee.log";
    AppLog::setLogFilePath(logPath);
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const QString caseRoot = root + "/case" + QString::number(index++);
        const QString target = caseRoot + "/Applications/Voxbee.app";
        ASSERT_TRUE(makeBundle(caseRoot, target, "1.0.0", keys));
        ASSERT_TRUE(TestHelpers::writeFile(target + "/Resources/only-in-1.0.txt", "old"));

        const QString work = caseRoot + "/work";
        QDir().mkpath(work);
        QFile::copy(zip, work + "/update.zip");
        const auto prepared = prepareRealInstall(work, target, "2.0.0");
        ASSERT_TRUE(prepared.ok()) << prepared.error().description().toStdString();

        // The real script, stopped at its step and killed there.
        const QString script = caseRoot + "/install-update.sh";
        ASSERT_TRUE(TestHelpers::writeFile(script, SoftwareUpdateManager::installerScript().toUtf8()));
        const QString note = caseRoot + "/paused";
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VOXBEE_INSTALLER_PAUSE_AT", c.step);
        environment.insert("VOXBEE_INSTALLER_PAUSE_NOTE", note);
        QProcess installer;
        installer.setProcessEnvironment(environment);
        installer.start("/bin/sh", {script, "999999999", target, prepared.value(), work});
        ASSERT_TRUE(installer.waitForStarted());
        ASSERT_TRUE(TestHelpers::waitUntil([&] { return TestHelpers::readFile(note).trimmed() == c.step; }, 20000));
        installer.kill();
        ASSERT_TRUE(installer.waitForFinished());
        ASSERT_EQ(installer.exitStatus(), QProcess::CrashExit);
        if (c.damage) c.damage(target);

        const QByteArray logBefore = TestHelpers::readFile(logPath);
        Ed25519BundleVerifier verifier;
        const auto recovery = SoftwareUpdateManager::recoverInterruptedInstall(target, verifier);
        EXPECT_EQ(recovery.removedStaging, c.removedStaging);
        EXPECT_EQ(recovery.backup, c.backup);
        EXPECT_EQ(version(target), c.version);
        EXPECT_EQ(QFileInfo::exists(target + "/Resources/only-in-1.0.txt"), c.version == "1.0.0");
        if (c.version == "2.0.0") {
            EXPECT_TRUE(verifier.verify(target, keys + "/update-signing-key.pem").ok());
        }
        EXPECT_FALSE(QFileInfo::exists(target + ".update-new"));
        EXPECT_FALSE(QFileInfo::exists(target + ".update-backup"));
        EXPECT_TRUE(
            TestHelpers::readFile(logPath).mid(logBefore.size()).contains(QString(c.logLine).arg(target).toUtf8()))
            << TestHelpers::readFile(logPath).mid(logBefore.size()).constData();

        // A start after that finds nothing more to do.
        const auto again = SoftwareUpdateManager::recoverInterruptedInstall(target, verifier);
        EXPECT_FALSE(again.removedStaging);
        EXPECT_EQ(again.backup, Backup::none);
    }
    AppLog::setLogFilePath(QString());
}

} // namespace
