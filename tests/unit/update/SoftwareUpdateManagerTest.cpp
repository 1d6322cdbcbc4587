#include "update/SoftwareUpdateManager.h"
#include "platform/testing/FakeArchiveExtractor.h"
#include "platform/testing/FakeBundleSignatureVerifier.h"
#include "platform/testing/FakeHttpTransport.h"
#include "platform/testing/FakeProcessLauncher.h"
#include "platform/testing/MemorySettings.h"
#include "platform/testing/VirtualClock.h"
#include "support/RecordingUpdateView.h"
#include "support/TestEnvironment.h"
#include "support/TestHelpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

class StaticBundle : public BundleInfo {
public:
    StaticBundle(QString path, QJsonObject keys) : m_path(std::move(path)), m_keys(std::move(keys)) {}
    QString bundlePath() const override { return m_path; }
    QJsonObject keys() const override { return m_keys; }

private:
    QString m_path;
    QJsonObject m_keys;
};

const QByteArray kArchive = "PK-pretend-archive-content";

QString sha256Of(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// Lays out what an archive with a bundle of this identity and version holds.
std::function<Result<Unit, QString>(const QString&, const QString&)>
bundleLayout(const QString& identifier, const QString& version, const QString& name = "Voxbee.app")
{
    return [=](const QString&, const QString& destination) {
        const QJsonObject info{{"CFBundleIdentifier", identifier}, {"CFBundleShortVersionString", version}};
        TestHelpers::writeFile(destination + "/" + name + "/Info.json", QJsonDocument(info).toJson());
        return Result<Unit, QString>::success({});
    };
}

class SoftwareUpdateManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = TestEnvironment::home() + "/update-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QDir().mkpath(root + "/Applications/Voxbee.app");
        manager = makeManager(root + "/Applications/Voxbee.app");
        extractor->behaviour = bundleLayout("local.qmr.voxbee", "1.3.0");
    }

    std::shared_ptr<SoftwareUpdateManager> makeManager(const QString& bundlePath)
    {
        SoftwareUpdateManager::Environment env;
        env.transport = transport;
        env.scheduler = clock;
        env.mainQueue = clock->mainQueue();
        env.workQueue = clock->makeSerialQueue("voxbee.update.verify");
        env.defaults = defaults;
        env.view = view;
        env.extractor = extractor;
        env.signatureVerifier = verifier;
        env.launcher = launcher;
        env.baseURL = [] { return QUrl("http://backend.test/api"); };
        env.bundle = std::make_shared<StaticBundle>(bundlePath, QJsonObject{{"CFBundleIdentifier", "local.qmr.voxbee"},
                                                                            {"CFBundleShortVersionString", "1.2.3"}});
        env.temporaryDirectory = root + "/tmp";
        env.processId = 4242;
        env.terminate = [this] { ++terminations; };
        return SoftwareUpdateManager::create(env);
    }

    static QByteArray latest(const QString& version, qint64 bytes = kArchive.size(),
                             const QString& sha = sha256Of(kArchive))
    {
        return QJsonDocument(QJsonObject{{"version", version},
                                         {"downloadPath", "/downloads/Voxbee.zip"},
                                         {"sha256", sha},
                                         {"bytes", bytes}})
            .toJson();
    }
    // Answers the pending check with this record.
    void answerCheck(const QByteArray& body, int status = 200)
    {
        transport->latest()->respond(status, body);
        clock->runPending();
    }
    // A manual check that finds 1.3.0 and the user's "现在更新".
    void acceptOffer(const QByteArray& record = latest("1.3.0"))
    {
        manager->checkForUpdates(true);
        answerCheck(record);
        ASSERT_FALSE(view->answers.empty());
        ASSERT_EQ(view->alerts.back().buttons.value(0), QStringLiteral("现在更新"));
        view->answer(0);
    }
    double now() const { return clock->now().toMSecsSinceEpoch() / 1000.0; }

    QString root;
    std::shared_ptr<VirtualClock> clock = VirtualClock::create();
    std::shared_ptr<FakeHttpTransport> transport = std::make_shared<FakeHttpTransport>();
    std::shared_ptr<MemorySettings> defaults = std::make_shared<MemorySettings>();
    std::shared_ptr<RecordingUpdateView> view = std::make_shared<RecordingUpdateView>();
    std::shared_ptr<FakeArchiveExtractor> extractor = std::make_shared<FakeArchiveExtractor>();
    std::shared_ptr<FakeBundleSignatureVerifier> verifier = std::make_shared<FakeBundleSignatureVerifier>();
    std::shared_ptr<FakeProcessLauncher> launcher = std::make_shared<FakeProcessLauncher>();
    std::shared_ptr<SoftwareUpdateManager> manager;
    int terminations = 0;
};

TEST_F(SoftwareUpdateManagerTest, AutomaticCheckWaitsSixHoursAfterTheLastSuccessfulOneButAManualCheckNever)
{
    defaults->setDouble(SoftwareUpdateManager::lastCheckKey, now() - 3600);
    manager->checkForUpdates(false);
    EXPECT_TRUE(transport->exchanges.empty());

    manager->checkForUpdates(true);
    ASSERT_EQ(transport->exchanges.size(), 1u);
    const HttpRequest request = transport->latest()->request;
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url, QUrl("http://backend.test/api/v1/app/latest"));
    EXPECT_EQ(request.header("Cache-Control"), QByteArray("no-cache"));
    EXPECT_EQ(request.timeoutSeconds, 12);
    // A second check while one is in flight is refused silently.
    manager->checkForUpdates(true);
    EXPECT_EQ(transport->exchanges.size(), 1u);

    answerCheck(latest("1.2.3"));
    EXPECT_DOUBLE_EQ(defaults->doubleValue(SoftwareUpdateManager::lastCheckKey), now());
    clock->advance(21599);
    manager->checkForUpdates(false);
    EXPECT_EQ(transport->exchanges.size(), 1u);
    clock->advance(1);
    manager->checkForUpdates(false);
    EXPECT_EQ(transport->exchanges.size(), 2u);
}

TEST_F(SoftwareUpdateManagerTest, FailedChecksAlertOnlyWhenManualAndNeverAdvanceTheLastCheck)
{
    struct Case {
        const char* name;
        std::function<void(FakeHttpTransport::Exchange&)> answer;
        QString text;
    };
    const Case cases[] = {
        {"offline", [](auto& e) { e.fail(HttpTransportError::notConnected()); },
         QStringLiteral("网络请求没有完成：似乎已断开与互联网的连接。")},
        {"server error", [](auto& e) { e.respond(500, latest("9.0.0")); },
         QStringLiteral("后台没有返回可用的更新信息。")},
        {"not json", [](auto& e) { e.respond(200, "<html>"); }, QStringLiteral("后台没有返回可用的更新信息。")},
        {"empty version", [](auto& e) { e.respond(200, latest("")); }, QStringLiteral("后台没有返回可用的更新信息。")},
        {"no size", [](auto& e) { e.respond(200, latest("9.0.0", 0)); },
         QStringLiteral("后台没有返回可用的更新信息。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool manual : {false, true}) {
            view->alerts.clear();
            manager->checkForUpdates(manual);
            c.answer(*transport->latest());
            clock->runPending();
            EXPECT_FALSE(manager->isChecking());
            EXPECT_FALSE(defaults->contains(SoftwareUpdateManager::lastCheckKey));
            if (!manual) {
                EXPECT_TRUE(view->alerts.empty());
                continue;
            }
            ASSERT_EQ(view->alerts.size(), 1u);
            EXPECT_EQ(view->alerts[0],
                      (SoftwareUpdateAlert{QStringLiteral("检查更新失败"), c.text, {QStringLiteral("知道了")}}));
        }
    }
}

TEST_F(SoftwareUpdateManagerTest, UpToDateIsSaidOnlyWhenAsked)
{
    manager->checkForUpdates(false);
    answerCheck(latest("1.2.3"));
    EXPECT_TRUE(view->alerts.empty());
    manager->checkForUpdates(true);
    answerCheck(latest("1.2.2"));
    ASSERT_EQ(view->alerts.size(), 1u);
    EXPECT_EQ(view->alerts[0].title, QStringLiteral("已经是最新版"));
    EXPECT_EQ(view->alerts[0].text, QStringLiteral("当前版本 1.2.3 已是最新版本。"));
}

TEST_F(SoftwareUpdateManagerTest, NewVersionIsOfferedAutomaticallyAtMostOnceADay)
{
    view->autoAnswer = 1; // "稍后"
    auto automaticCheck = [&](const QString& version) {
        clock->advance(SoftwareUpdateManager::checkInterval);
        manager->checkForUpdates(false);
        answerCheck(latest(version, 1572864));
    };
    automaticCheck("1.3.0");
    ASSERT_EQ(view->alerts.size(), 1u);
    EXPECT_EQ(view->alerts[0], (SoftwareUpdateAlert{QStringLiteral("发现新版本 1.3.0"),
                                                    QStringLiteral("当前版本：1.2.3\n更新包：1.5 MB"),
                                                    {QStringLiteral("现在更新"), QStringLiteral("稍后")}}));
    EXPECT_EQ(defaults->string(SoftwareUpdateManager::lastPromptedVersionKey), QStringLiteral("1.3.0"));
    EXPECT_DOUBLE_EQ(defaults->doubleValue(SoftwareUpdateManager::lastPromptedAtKey), now());

    automaticCheck("1.3.0"); // 6 hours later
    automaticCheck("1.3.0"); // 12
    automaticCheck("1.3.0"); // 18
    EXPECT_EQ(view->alerts.size(), 1u);
    automaticCheck("1.3.1"); // another version is news
    EXPECT_EQ(view->alerts.size(), 2u);
    manager->checkForUpdates(true); // asking always offers
    answerCheck(latest("1.3.1"));
    EXPECT_EQ(view->alerts.size(), 3u);
    automaticCheck("1.3.1"); // 6 hours after the last offer
    EXPECT_EQ(view->alerts.size(), 3u);
    clock->advance(86400 - 2 * SoftwareUpdateManager::checkInterval);
    automaticCheck("1.3.1"); // a day after it
    EXPECT_EQ(view->alerts.size(), 4u);
    EXPECT_TRUE(transport->exchanges.size() == 8u);
    EXPECT_FALSE(manager->activeUpdate());
}

TEST_F(SoftwareUpdateManagerTest, DownloadShowsProgressAndCancelEndsItQuietly)
{
    acceptOffer();
    const auto download = transport->latest();
    EXPECT_EQ(download->kind, FakeHttpTransport::Exchange::Kind::download);
    EXPECT_EQ(download->request.url, QUrl("http://backend.test/downloads/Voxbee.zip"));
    EXPECT_EQ(download->request.timeoutSeconds, 20);
    EXPECT_TRUE(view->progressVisible);
    EXPECT_EQ(view->title, QStringLiteral("正在更新柚柚"));
    EXPECT_EQ(view->headline, QStringLiteral("正在准备版本 1.3.0"));
    EXPECT_EQ(view->status, QStringLiteral("正在连接下载服务器…"));

    const std::tuple<qint64, qint64, const char*> steps[] = {
        {0, -1, "正在连接下载服务器…"}, // size unknown: nothing changes
        {333, 1000, "正在下载更新（33%）"},
        {1000, 1000, "正在下载更新（100%）"},
        {1500, 1000, "正在下载更新（100%）"},
    };
    for (const auto& [received, total, text] : steps) {
        download->progress(received, total);
        clock->runPending();
        EXPECT_EQ(view->status, QString::fromUtf8(text)) << received;
    }
    EXPECT_EQ(view->maximum, 1000);

    // While it runs, a manual check only says so.
    manager->checkForUpdates(true);
    EXPECT_EQ(view->alerts.back(),
              (SoftwareUpdateAlert{QStringLiteral("正在更新"), QStringLiteral("更新正在下载或安装，请稍等。")}));
    const size_t alerts = view->alerts.size();

    view->onCancel();
    clock->advance(200);
    EXPECT_TRUE(download->cancelled);
    EXPECT_FALSE(view->progressVisible);
    EXPECT_FALSE(manager->activeUpdate());
    EXPECT_TRUE(manager->downloadCancelled());
    EXPECT_EQ(view->alerts.size(), alerts);

    // A later download is not silenced by the old cancel.
    acceptOffer();
    EXPECT_FALSE(manager->downloadCancelled());
    transport->latest()->fail(HttpTransportError::other("连接被重置"));
    clock->runPending();
    EXPECT_EQ(view->alerts.back(),
              (SoftwareUpdateAlert{QStringLiteral("自动更新失败"), QStringLiteral("更新包下载失败：连接被重置")}));
}

TEST_F(SoftwareUpdateManagerTest, DownloadFailuresAreReported)
{
    struct Case {
        const char* name;
        std::function<void(FakeHttpTransport&, VirtualClock&)> act;
        QString text;
    };
    const Case cases[] = {
        {"not found", [](auto& transport, auto&) { transport.latest()->respond(404, "missing"); },
         QStringLiteral("更新包下载失败：服务器返回状态 404")},
        {"too slow overall", [](auto&, auto& clock) { clock.advance(SoftwareUpdateManager::downloadResourceTimeout); },
         QStringLiteral("更新包下载失败：请求超时。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        acceptOffer();
        c.act(*transport, *clock);
        clock->runPending();
        EXPECT_EQ(view->alerts.back(), (SoftwareUpdateAlert{QStringLiteral("自动更新失败"), c.text}));
        EXPECT_FALSE(manager->activeUpdate());
        EXPECT_FALSE(view->progressVisible);
    }
}

TEST_F(SoftwareUpdateManagerTest, VerifiedArchiveStartsTheInstallerAndEndsTheProgram)
{
    acceptOffer();
    transport->latest()->respond(200, kArchive);
    clock->runPending();
    EXPECT_EQ(view->status, QStringLiteral("安装包校验通过，正在重启并安装…"));
    EXPECT_FALSE(view->animating);
    ASSERT_EQ(verifier->checked.size(), 1u);
    EXPECT_EQ(verifier->checked[0].second, root + "/Applications/Voxbee.app/Resources/update-signing-key.pem");
    EXPECT_TRUE(launcher->launches.empty());

    clock->advance(0.8);
    ASSERT_EQ(launcher->launches.size(), 1u);
    const auto& launch = launcher->launches[0];
    EXPECT_EQ(launch.program, QStringLiteral("/usr/bin/nohup"));
    ASSERT_EQ(launch.arguments.size(), 6);
    EXPECT_EQ(launch.arguments[0], QStringLiteral("/bin/sh"));
    EXPECT_EQ(launch.arguments[2], QStringLiteral("4242"));
    EXPECT_EQ(launch.arguments[3], root + "/Applications/Voxbee.app");
    const QString workRoot = launch.arguments[5];
    EXPECT_TRUE(QFileInfo(workRoot).fileName().startsWith("YouyouUpdate-"));
    EXPECT_EQ(launch.arguments[4], workRoot + "/extracted/Voxbee.app");
    EXPECT_EQ(launch.arguments[1], workRoot + "/install-update.sh");
    EXPECT_EQ(TestHelpers::readFile(workRoot + "/update.zip"), kArchive);
    EXPECT_EQ(TestHelpers::readFile(launch.arguments[1]), SoftwareUpdateManager::installerScript().toUtf8());
    EXPECT_EQ(QFile::permissions(launch.arguments[1]) & 0x7077, QFileDevice::Permissions(0x7055)); // 0755
    EXPECT_FALSE(view->progressVisible);
    EXPECT_EQ(terminations, 1);
}

TEST_F(SoftwareUpdateManagerTest, InstallerIsNotStartedWhereTheBundleCannotBeReplaced)
{
    struct Case {
        const char* name;
        QString bundlePath;
        std::optional<QString> launchFailure;
        QString text;
    };
    const Case cases[] = {
        {"translocated", root + "/private/var/AppTranslocation/X/d/Voxbee.app", std::nullopt,
         QStringLiteral("当前 App 正在系统临时目录运行，请先把“柚柚”拖到“应用程序”文件夹，再重新打开更新。")},
        {"folder gone", root + "/nowhere/Voxbee.app", std::nullopt,
         QStringLiteral("当前 App 所在文件夹不能自动替换，请把“柚柚”拖到“应用程序”文件夹后再更新。")},
        {"no bundle", QString(), std::nullopt,
         QStringLiteral("当前 App 所在文件夹不能自动替换，请把“柚柚”拖到“应用程序”文件夹后再更新。")},
        {"launch refused", root + "/Applications/Voxbee.app", QStringLiteral("没有权限"),
         QStringLiteral("准备安装更新失败：没有权限")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager = makeManager(c.bundlePath);
        launcher->failure = c.launchFailure;
        acceptOffer();
        transport->latest()->respond(200, kArchive);
        clock->advance(1);
        EXPECT_EQ(view->alerts.back(), (SoftwareUpdateAlert{QStringLiteral("自动更新失败"), c.text}));
        EXPECT_EQ(terminations, 0);
        EXPECT_FALSE(manager->activeUpdate());
        EXPECT_TRUE(QDir(root + "/tmp").entryList({"YouyouUpdate-*"}).isEmpty());
    }
}

TEST_F(SoftwareUpdateManagerTest, ArchiveChecksRefuseWhatMustNotBeInstalled)
{
    const QString zip = root + "/work/update.zip";
    struct Case {
        const char* name;
        QByteArray content;
        QString sha;
        std::function<Result<Unit, QString>(const QString&, const QString&)> layout;
        std::optional<QString> signatureRefusal;
        QString expected; // the error text; empty: accepted
    };
    const QString ok = sha256Of(kArchive);
    const auto good = bundleLayout("local.qmr.voxbee", "1.3.0");
    const Case cases[] = {
        {"accepted", kArchive, ok, good, std::nullopt, {}},
        {"upper-case hash", kArchive, ok.toUpper(), good, std::nullopt, {}},
        // Wrong hash too: the size is judged first.
        {"one byte short", kArchive.chopped(1), QString(64, 'f'), good, std::nullopt,
         QStringLiteral("更新包大小和后台记录不一致，已停止安装。")},
        {"one byte changed", QByteArray(kArchive).replace(0, 1, "X"), ok, good, std::nullopt,
         QStringLiteral("更新包校验没有通过，已停止安装。")},
        {"extraction fails", kArchive, ok, [](auto&, auto&) { return Result<Unit, QString>::failure("坏的压缩包\n"); },
         std::nullopt, QStringLiteral("更新包解压失败：坏的压缩包")},
        {"extraction fails silently", kArchive, ok, [](auto&, auto&) { return Result<Unit, QString>::failure(""); },
         std::nullopt, QStringLiteral("更新包解压失败：退出码 1")},
        {"no app", kArchive, ok, bundleLayout("local.qmr.voxbee", "1.3.0", "Voxbee"), std::nullopt,
         QStringLiteral("更新包里面没有找到 App。")},
        {"other identity", kArchive, ok, bundleLayout("com.example.other", "1.3.0"), std::nullopt,
         QStringLiteral("更新包里的 App 不是柚柚，已停止安装。")},
        {"same version", kArchive, ok, bundleLayout("local.qmr.voxbee", "1.2.3"), std::nullopt,
         QStringLiteral("更新包里的 App 不是柚柚，已停止安装。")},
        {"older version", kArchive, ok, bundleLayout("local.qmr.voxbee", "1.2.2"), std::nullopt,
         QStringLiteral("更新包里的 App 不是柚柚，已停止安装。")},
        {"bad signature", kArchive, ok, good, QStringLiteral("App 没有签名"),
         QStringLiteral("更新包签名校验失败：App 没有签名")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(root + "/work").removeRecursively();
        ASSERT_TRUE(TestHelpers::writeFile(zip, c.content));
        FakeArchiveExtractor extractor;
        extractor.behaviour = c.layout;
        FakeBundleSignatureVerifier verifier;
        verifier.refusal = c.signatureRefusal;
        SoftwareUpdateManager::Expectation expectation;
        expectation.info = *AppUpdateInfo::decode(latest("1.3.0", kArchive.size(), c.sha));
        expectation.bundleIdentifier = QStringLiteral("local.qmr.voxbee");
        expectation.currentVersion = QStringLiteral("1.2.3");
        const auto result =
            SoftwareUpdateManager::prepareInstall(zip, root + "/work", expectation, extractor, verifier);
        if (c.expected.isEmpty()) {
            ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
            EXPECT_EQ(result.value(), root + "/work/extracted/Voxbee.app");
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().description(), c.expected);
        }
        if (QString(c.name) == "one byte short") {
            EXPECT_TRUE(extractor.extracted.empty());
        }
    }
}

} // namespace
