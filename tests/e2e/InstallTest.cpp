// `cmake --install` of the build folder into a temporary prefix, and the
// installed program run through its launcher link.
#include "backend/BackendConfig.h"
#include "knowledge/MacShortcutKnowledgeBase.h"
#include "platform/BundleInfo.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/Ed25519BundleVerifier.h"
#include "speech/output/AssistantVoiceStyle.h"
#include "support/DesktopDriver.h"
#include "support/TestEnvironment.h"
#include "support/TestHelpers.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

struct ProcessResult {
    int exitCode = -1;
    QString output;
};

ProcessResult run(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDirectory);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {-1, QStringLiteral("timed out: ") + QString::fromUtf8(process.readAll())};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

void copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        ASSERT_TRUE(QFile::copy(file, target)) << target.toStdString();
    }
}

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        prefix = root.filePath(QStringLiteral("usr"));
        const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
        ASSERT_FALSE(cmake.isEmpty()) << "cmake is not on PATH";
        const QString buildDir = QFileInfo(TestHelpers::binary(QStringLiteral("voxbee")))
                                     .absoluteDir()
                                     .absoluteFilePath(QStringLiteral(".."));
        const ProcessResult install =
            run(cmake, {QStringLiteral("--install"), buildDir, QStringLiteral("--prefix"), prefix}, root.path());
        ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();
        bundle = prefix + QStringLiteral("/lib/voxbee/Voxbee.app");
        launcher = prefix + QStringLiteral("/bin/voxbee");
    }

    QJsonObject infoKeys() const
    {
        return QJsonDocument::fromJson(TestHelpers::readFile(bundle + QStringLiteral("/Info.json"))).object();
    }

    QTemporaryDir root;
    QString prefix;
    QString bundle;
    QString launcher;
};

TEST_F(InstallTest, LauncherLeadsToTheBundleWhoseResourcesTheProgramFindsThere)
{
    const QFileInfo link(launcher);
    ASSERT_TRUE(link.isSymLink());
    // Relative, so that the tree can be moved (DESTDIR, the package).
    EXPECT_TRUE(std::filesystem::read_symlink(QFile::encodeName(launcher).toStdString()).is_relative());
    EXPECT_TRUE(QFileInfo(launcher).isExecutable());
    const QString realDir = QFileInfo(link.canonicalFilePath()).absolutePath();
    const QString located = FileBundleInfo::locateFromExecutable(realDir);
    ASSERT_EQ(located, QFileInfo(bundle).canonicalFilePath());

    const FileBundleInfo info(located);
    EXPECT_EQ(info.bundleIdentifier(), QStringLiteral("local.qmr.voxbee"));
    EXPECT_EQ(info.string(QStringLiteral("CFBundleShortVersionString")), QStringLiteral(VOXBEE_VERSION));
    EXPECT_TRUE(info.string(QStringLiteral("CFBundleVersion")).has_value());
    const auto base = info.string(QStringLiteral("BackendBaseURL"));
    ASSERT_TRUE(base.has_value());
    EXPECT_EQ(BackendConfig::baseURL(info).toString(), *base) << "the bundled address is not a usable one";

    // The lookups the program makes, with every fallback into the source tree left out.
    MacShortcutKnowledgeBase::SearchPlaces places;
    places.resourcesPath = info.resourcesPath();
    const auto knowledge = MacShortcutKnowledgeBase::findMarkdownURL(places);
    ASSERT_TRUE(knowledge.has_value());
    EXPECT_EQ(TestHelpers::readFile(*knowledge),
              TestHelpers::readFile(TestHelpers::sourceDir() + QStringLiteral("/resources/MacShortcutsKnowledge.md")));
    for (AssistantVoiceStyle style : AssistantVoiceStyles::all()) {
        const auto sample = AssistantVoiceStyles::previewURL(style, info.resourcesPath(), QString());
        ASSERT_TRUE(sample.has_value()) << AssistantVoiceStyles::sampleName(style).toStdString();
        EXPECT_GT(QFileInfo(sample->toLocalFile()).size(), 1000);
    }
}

TEST_F(InstallTest, InstalledBundleSignatureVerifiesAndATamperedCopyDoesNot)
{
    const QString key = bundle + QStringLiteral("/Resources/update-signing-key.pem");
    Ed25519BundleVerifier verifier;
    const auto installed = verifier.verify(bundle, key);
    EXPECT_TRUE(installed.ok()) << installed.error().toStdString();

    const QString copy = root.filePath(QStringLiteral("tampered/Voxbee.app"));
    copyTree(bundle, copy);
    ASSERT_TRUE(verifier.verify(copy, key).ok()) << "a faithful copy must still verify";
    QFile knowledge(copy + QStringLiteral("/Resources/MacShortcutsKnowledge.md"));
    ASSERT_TRUE(knowledge.open(QIODevice::Append));
    knowledge.write("\n");
    knowledge.close();
    EXPECT_FALSE(verifier.verify(copy, key).ok());
}

TEST_F(InstallTest, SelfTestsPassWhenStartedThroughTheLauncher)
{
    struct Case {
        const char* arguments;
        const char* verdict;
    };
    const Case cases[] = {
        {"--voice-self-test", "声音自检通过"},
        {"--help-self-test", "帮助中心自检通过"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // Started from an unrelated folder by the link's path, as a desktop would.
        const ProcessResult result = run(launcher, {QString::fromLatin1(c.arguments)}, root.path());
        EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
        EXPECT_TRUE(result.output.contains(QString::fromUtf8(c.verdict))) << result.output.toStdString();
    }
}

TEST_F(InstallTest, TheProgramTalksToTheAddressInItsBundle)
{
    // An address the build would never fall back to; nothing listens on port 1.
    const QString address = QStringLiteral("http://127.0.0.1:1/install-check");
    QJsonObject keys = infoKeys();
    keys.insert(QStringLiteral("BackendBaseURL"), address);
    ASSERT_TRUE(TestHelpers::writeFile(bundle + QStringLiteral("/Info.json"), QJsonDocument(keys).toJson()));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("VOXBEE_SELF_TEST_BASE_URL"));
    const ProcessResult result = run(launcher, {QStringLiteral("--backend-self-test")}, root.path(), environment);
    EXPECT_TRUE(result.output.contains(QStringLiteral("后台地址：") + address + QLatin1Char('\n')))
        << result.output.toStdString();
}

TEST_F(InstallTest, DesktopEntriesStartTheLauncherAndOnlyTheMenuEntryIsShown)
{
    struct Case {
        const char* path;
        bool shownInMenus;
    };
    const Case cases[] = {
        {"/share/applications/local.qmr.voxbee.desktop", true},
        {"/share/voxbee/local.qmr.voxbee-autostart.desktop", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = prefix + QString::fromLatin1(c.path);
        const auto entry = DesktopEntry::load(path);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->name, QStringLiteral("柚柚"));
        EXPECT_EQ(entry->commandFor(QString()).value(0), QStringLiteral("voxbee"));
        EXPECT_FALSE(entry->terminal);
        const QString text = QString::fromUtf8(TestHelpers::readFile(path));
        EXPECT_TRUE(text.contains(QStringLiteral("\nIcon=voxbee\n")));
        EXPECT_EQ(text.contains(QStringLiteral("\nNoDisplay=true\n")), !c.shownInMenus);
        if (c.shownInMenus) {
            EXPECT_TRUE(text.contains(QStringLiteral("\nCategories=Utility;Education;\n")));
        }
    }
    EXPECT_TRUE(QFileInfo(prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/voxbee.svg")).isFile());
}

TEST_F(InstallTest, TheInstalledProgramStartsSignedInWithAStoredSession)
{
    if (!TestHelpers::haveHeadlessSession()) GTEST_SKIP() << "needs the headless session of make test";
    // Its window takes the focus from whatever another test is typing into.
    DesktopDriver desktop;
    ASSERT_TRUE(desktop.takeTurn());
    // Where the program keeps the session when no secret service runs (as here).
    const QString home = TestEnvironment::home();
    const QString secrets = home + QStringLiteral("/.local/share/local.qmr.voxbee/secrets");
    ASSERT_TRUE(QDir().mkpath(secrets));
    QFile::setPermissions(secrets, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(TestHelpers::writeFile(secrets + QStringLiteral("/local.qmr.voxbee.secrets"),
                                       R"({"backend-session-token":")" + QByteArray("install-test-token").toBase64() +
                                           R"(","backend-session-email":")" +
                                           QByteArray("install@example.com").toBase64() + R"("})"));
    const QString logPath = home + QStringLiteral("/.local/state/Voxbee/Voxbee.log");
    const auto log = [&] { return QString::fromUtf8(TestHelpers::readFile(logPath)); };

    QProcess voxbee;
    voxbee.setWorkingDirectory(root.path());
    voxbee.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    voxbee.start(launcher, {});
    ASSERT_TRUE(voxbee.waitForStarted(5000));
    const bool shown = TestHelpers::waitUntil([&] { return log().contains(QStringLiteral("窗口已请求显示")); }, 20000);
    voxbee.kill();
    voxbee.waitForFinished(5000);
    ASSERT_TRUE(shown) << log().toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("没有登录状态"))) << log().toStdString();
}

} // namespace
