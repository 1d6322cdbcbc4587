#include "integration/update/UpdateFixtures.h"
#include "platform/BundleManifest.h"
#include "platform/linux/Ed25519BundleVerifier.h"
#include "platform/linux/LibarchiveExtractor.h"
#include "support/TestEnvironment.h"
#include "update/SoftwareUpdateManager.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace UpdateFixtures;

namespace {

class ArchiveAndSignatureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = TestEnvironment::home() + "/archive-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QDir().mkpath(root);
    }
    // One key pair for the whole suite: generating keys is the slow part.
    static QString keyDir()
    {
        static const QString dir = [] {
            const QString d = TestEnvironment::home() + "/keys";
            packageBundle({"keygen", d});
            return d;
        }();
        return dir;
    }
    QString root;
};

TEST_F(ArchiveAndSignatureTest, ExtractsFoldersFilesAndModes)
{
    const QString zip = root + "/good.zip";
    writeZip(zip, {{"Voxbee.app/", {}, ZipEntry::Type::directory, {}, 0755},
                   {"Voxbee.app/bin/voxbee", "#!/bin/sh\n", ZipEntry::Type::file, {}, 0755},
                   {"Voxbee.app/Info.json", "{}"},
                   {"Voxbee.app/Resources/current", {}, ZipEntry::Type::symlink, "../Info.json"}});
    LibarchiveExtractor extractor;
    const auto result = extractor.extract(zip, root + "/out");
    ASSERT_TRUE(result.ok()) << result.error().toStdString();
    EXPECT_EQ(TestHelpers::readFile(root + "/out/Voxbee.app/Info.json"), "{}");
    EXPECT_TRUE(QFileInfo(root + "/out/Voxbee.app/bin/voxbee").isExecutable());
    EXPECT_EQ(QFileInfo(root + "/out/Voxbee.app/Resources/current").symLinkTarget(),
              root + "/out/Voxbee.app/Info.json");
}

TEST_F(ArchiveAndSignatureTest, RefusesArchivesThatReachOutsideTheFolderAndWritesNothing)
{
    struct Case {
        const char* name;
        ZipEntry entry;
        QString message;
    };
    const Case cases[] = {
        {"parent folder",
         {"Voxbee.app/../../escaped.txt", "x"},
         "压缩包里的“Voxbee.app/../../escaped.txt”指向解压目录之外"},
        {"absolute path", {root + "/absolute.txt", "x"}, "压缩包里的“" + root + "/absolute.txt”指向解压目录之外"},
        {"link out",
         {"Voxbee.app/evil", {}, ZipEntry::Type::symlink, "../../../etc"},
         "压缩包里的链接“Voxbee.app/evil”指向解压目录之外"},
        {"absolute link",
         {"Voxbee.app/evil", {}, ZipEntry::Type::symlink, "/etc/passwd"},
         "压缩包里的链接“Voxbee.app/evil”指向解压目录之外"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString zip = root + "/bad.zip";
        const QString out = root + "/out-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        writeZip(zip, {{"Voxbee.app/Info.json", "{}"}, c.entry});
        LibarchiveExtractor extractor;
        const auto result = extractor.extract(zip, out);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.message);
        EXPECT_FALSE(QFileInfo::exists(out + "/Voxbee.app/Info.json"));
        EXPECT_FALSE(QFileInfo::exists(root + "/escaped.txt"));
        EXPECT_FALSE(QFileInfo::exists(root + "/absolute.txt"));
    }
    LibarchiveExtractor extractor;
    ASSERT_TRUE(TestHelpers::writeFile(root + "/not.zip", "plain text"));
    EXPECT_FALSE(extractor.extract(root + "/not.zip", root + "/out").ok());
}

TEST_F(ArchiveAndSignatureTest, RefusesLinkChainsAndSpecialFilesAndWritesNothing)
{
    using Type = ZipEntry::Type;
    struct Case {
        const char* name;
        QList<ZipEntry> entries;
        QString message;
    };
    const QString linkOut = QStringLiteral("压缩包里的链接“%1”指向解压目录之外");
    const Case cases[] = {
        // Each link's text stays inside; the second one is made through the first.
        {"second link through the first",
         {{"Voxbee.app/up", {}, Type::symlink, ".."}, {"Voxbee.app/up/out", {}, Type::symlink, "../escaped"}},
         linkOut.arg("Voxbee.app/up/out")},
        {"target walking back out of a link",
         {{"Voxbee.app/up", {}, Type::symlink, ".."}, {"Voxbee.app/back", {}, Type::symlink, "up/../escaped"}},
         linkOut.arg("Voxbee.app/back")},
        {"links that point at each other",
         {{"Voxbee.app/a", {}, Type::symlink, "b"}, {"Voxbee.app/b", {}, Type::symlink, "a"}},
         linkOut.arg("Voxbee.app/a")},
        {"file written through a link",
         {{"Voxbee.app/lib", {}, Type::symlink, "bin"}, {"Voxbee.app/lib/escaped", "x"}},
         QStringLiteral("压缩包里的“Voxbee.app/lib/escaped”要经过链接“Voxbee.app/lib”才能写入")},
        {"file over a link",
         {{"Voxbee.app/current", {}, Type::symlink, "Info.json"}, {"Voxbee.app/current", "x"}},
         QStringLiteral("压缩包里的链接“Voxbee.app/current”出现了不止一次")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString zip = root + "/bad.zip";
        const QString out = root + "/out-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        writeZip(zip, QList<ZipEntry>{{"Voxbee.app/Info.json", "{}"}} + c.entries);
        const auto result = LibarchiveExtractor().extract(zip, out);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.message);
        EXPECT_FALSE(QFileInfo::exists(out + "/Voxbee.app/Info.json"));
        EXPECT_FALSE(QFileInfo::exists(out + "/escaped"));
        EXPECT_FALSE(QFileInfo::exists(root + "/escaped"));
    }
    // A zip entry marked as a FIFO, device or socket never becomes one on disk.
    for (const quint32 mode : {0010644u, 0020644u, 0060644u, 0140644u}) {
        SCOPED_TRACE(mode);
        const QString zip = root + "/special.zip";
        const QString out = root + "/out-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        writeZip(zip, {{"Voxbee.app/Info.json", "{}"}, {"Voxbee.app/special", "x"}});
        setZipEntryMode(zip, "Voxbee.app/special", mode);
        const auto result = LibarchiveExtractor().extract(zip, out);
        struct stat status {};
        if (::lstat(QFile::encodeName(out + "/Voxbee.app/special").constData(), &status) == 0) {
            EXPECT_TRUE(S_ISREG(status.st_mode)) << std::oct << status.st_mode;
        } else {
            EXPECT_FALSE(result.ok());
        }
    }
    // Entries that pass the checks but cannot be written (a file where a
    // folder should be) take back what was written before them.
    {
        const QString zip = root + "/file-as-folder.zip";
        const QString out = root + "/out-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        writeZip(zip, {{"Voxbee.app/Info.json", "{}"}, {"Voxbee.app/lib", "x"}, {"Voxbee.app/lib/passwd", "y"}});
        EXPECT_FALSE(LibarchiveExtractor().extract(zip, out).ok());
        EXPECT_TRUE(QDir(out).isEmpty());
    }
    // Links that stay inside however they are followed are kept.
    const QString zip = root + "/good.zip";
    writeZip(zip, {{"Voxbee.app/Info.json", "{}"},
                   {"Voxbee.app/Resources/current", {}, Type::symlink, "../Info.json"},
                   {"Voxbee.app/latest", {}, Type::symlink, "Resources/current"}});
    const auto kept = LibarchiveExtractor().extract(zip, root + "/out");
    ASSERT_TRUE(kept.ok()) << kept.error().toStdString();
    EXPECT_EQ(TestHelpers::readFile(root + "/out/Voxbee.app/latest"), "{}");
}

TEST_F(ArchiveAndSignatureTest, PackagingScriptAndProgramAgreeOnTheManifest)
{
    const QString app = root + "/Voxbee.app";
    ASSERT_TRUE(makeBundle(root, app, "2.0.0", keyDir()));
    ASSERT_TRUE(TestHelpers::writeFile(app + "/Resources/数据 文件.txt", "中文名字和空格"));
    QString scriptManifest;
    ASSERT_TRUE(packageBundle({"manifest", app}, &scriptManifest));
    const auto manifest = BundleManifest::build(app);
    ASSERT_TRUE(manifest.ok());
    EXPECT_EQ(scriptManifest.toUtf8(), manifest.value());
    EXPECT_TRUE(manifest.value().contains("Resources/数据 文件.txt\n"));
}

TEST_F(ArchiveAndSignatureTest, SignatureHoldsOnlyForTheSignedContentAndTheTrustedKey)
{
    const QString otherKeys = root + "/other-keys";
    ASSERT_TRUE(packageBundle({"keygen", otherKeys}));
    const QString trusted = keyDir() + "/update-signing-key.pem";

    struct Case {
        const char* name;
        std::function<void(const QString& app)> change; // after signing
        QString key;
        bool sign;
        QString error; // empty: valid
    };
    const Case cases[] = {
        {"signed", [](auto&) {}, trusted, true, {}},
        {"unsigned", [](auto&) {}, trusted, false, "App 没有签名"},
        {"changed file", [](const QString& app) { TestHelpers::writeFile(app + "/Info.json", "{}"); }, trusted, true,
         "签名和 App 内容不符"},
        {"added file", [](const QString& app) { TestHelpers::writeFile(app + "/bin/extra", "x"); }, trusted, true,
         "签名和 App 内容不符"},
        {"removed file", [](const QString& app) { QFile::remove(app + "/Resources/update-signing-key.pem"); }, trusted,
         true, "签名和 App 内容不符"},
        {"added link", [](const QString& app) { QFile::link("/etc/passwd", app + "/bin/link"); }, trusted, true,
         "App 里包含链接：bin/link"},
        {"signed by another key", [](auto&) {}, otherKeys + "/update-signing-key.pem", true, "签名和 App 内容不符"},
        {"no trusted key", [](auto&) {}, QString(), true, "当前 App 没有更新公钥"},
        {"key is not Ed25519", [](auto&) {}, "PRIVATE", true, "当前 App 的更新公钥无效"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString app = root + "/case" + QString::number(index++) + "/Voxbee.app";
        ASSERT_TRUE(makeBundle(root, app, "2.0.0", keyDir()));
        if (c.sign) {
            ASSERT_TRUE(packageBundle({"sign", app, keyDir() + "/update-signing.key"}));
        }
        c.change(app);
        // The private key file is PEM but not a public Ed25519 key.
        const QString key = c.key == "PRIVATE" ? keyDir() + "/update-signing.key" : c.key;
        Ed25519BundleVerifier verifier;
        const auto result = verifier.verify(app, key);
        if (c.error.isEmpty()) {
            EXPECT_TRUE(result.ok()) << result.error().toStdString();
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

TEST_F(ArchiveAndSignatureTest, RealArchivesAreRefusedWithTheUsersTexts)
{
    // The running bundle: 1.2.3, trusting the suite's key.
    const QString running = root + "/Applications/Voxbee.app";
    ASSERT_TRUE(makeBundle(root, running, "1.2.3", keyDir()));

    struct Case {
        const char* name;
        std::function<void(const QString& zip)> make;
        QString error; // empty: accepted
    };
    auto signedArchive = [&](const QString& version, const QString& identifier, bool sign) {
        return [=, this](const QString& zip) {
            const QString staging =
                root + "/staging-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "/Voxbee.app";
            ASSERT_TRUE(makeBundle(root, staging, version, keyDir(), identifier));
            if (sign) {
                ASSERT_TRUE(packageBundle({"sign", staging, keyDir() + "/update-signing.key"}));
            }
            ASSERT_TRUE(packageBundle({"archive", staging, zip}));
        };
    };
    const Case cases[] = {
        {"signed newer bundle", signedArchive("1.3.0", "local.qmr.voxbee", true), {}},
        {"path escaping the work folder",
         [](const QString& zip) {
             writeZip(zip, {{"Voxbee.app/Info.json", "{}"}, {"../../outside.txt", "x"}});
         },
         QStringLiteral("更新包解压失败：压缩包里的“../../outside.txt”指向解压目录之外")},
        {"unsigned bundle", signedArchive("1.3.0", "local.qmr.voxbee", false),
         QStringLiteral("更新包签名校验失败：App 没有签名")},
        {"another identity", signedArchive("1.3.0", "com.example.other", true),
         QStringLiteral("更新包里的 App 不是柚柚，已停止安装。")},
        {"same version", signedArchive("1.2.3", "local.qmr.voxbee", true),
         QStringLiteral("更新包里的 App 不是柚柚，已停止安装。")},
        {"bundle that is a link to a signed one",
         [&](const QString& zip) {
             const QString staging =
                 root + "/staging-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "/Voxbee.app";
             ASSERT_TRUE(makeBundle(root, staging, "1.3.0", keyDir()));
             ASSERT_TRUE(packageBundle({"sign", staging, keyDir() + "/update-signing.key"}));
             writeZip(zip, QList<ZipEntry>{{"Voxbee.app", {}, ZipEntry::Type::symlink, "payload"}} +
                               entriesOf(staging, "payload/"));
         },
         QStringLiteral("更新包里的 App 不是柚柚，已停止安装。")},
        {"no bundle inside",
         [](const QString& zip) {
             writeZip(zip, {{"readme.txt", "hi"}});
         },
         QStringLiteral("更新包里面没有找到 App。")},
    };
    const FileBundleInfo runningInfo(running);
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString work = root + "/work" + QString::number(index++);
        QDir().mkpath(work);
        c.make(work + "/update.zip");
        const QByteArray archive = TestHelpers::readFile(work + "/update.zip");
        ASSERT_FALSE(archive.isEmpty());

        // The hash as given in upper case still matches.
        const auto result = prepareRealInstall(work, running, "1.3.0", true);
        if (c.error.isEmpty()) {
            ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
            EXPECT_EQ(result.value(), work + "/extracted/Voxbee.app");
            EXPECT_TRUE(QFileInfo(result.value() + "/bin/voxbee").isExecutable());
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().description(), c.error);
        }
        EXPECT_FALSE(QFileInfo::exists(root + "/outside.txt"));
    }
}

} // namespace
