// The owner-only file store of secrets, and the program's store in a
// session without a secret service.
#include "platform/linux/SecretFileStore.h"
#include "backend/KeychainStore.h"
#include "backend/SessionStore.h"
#include "platform/linux/SecretServiceStore.h"
#include "platform/testing/FakePaths.h"
#include "support/TestEnvironment.h"
#include "support/TestHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QString q(const char* text)
{
    return QString::fromUtf8(text);
}

mode_t modeOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 0777;
}

class SecretFileStoreTest : public ::testing::Test {
protected:
    QString folder = TestEnvironment::home() + QStringLiteral("/data/local.qmr.voxbee/secrets");
    SecretFileStore store{folder};
    const QString service = QStringLiteral("local.qmr.voxbee");
};

TEST_F(SecretFileStoreTest, ItemsLiveInAnOwnerOnlyFileInAnOwnerOnlyFolder)
{
    ASSERT_TRUE(store.save(service, q("backend-session-token"), "T1").ok());
    ASSERT_TRUE(store.save(service, q("backend-session-email"), "a@b.cn").ok());
    const QString file = store.fileFor(service);
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    EXPECT_EQ(modeOf(file), mode_t(0600));
    EXPECT_EQ(QFileInfo(file).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    // No temporary file is left next to it.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(file).fileName()});
    // The token is not written as plain text that a grep would find.
    EXPECT_FALSE(TestHelpers::readFile(file).contains("T1\""));

    EXPECT_EQ(store.read(service, q("backend-session-token")).value, QByteArray("T1"));
    ASSERT_TRUE(store.save(service, q("backend-session-token"), "T2").ok());
    EXPECT_EQ(store.read(service, q("backend-session-token")).value, QByteArray("T2"));
    EXPECT_EQ(store.read(service, q("backend-session-email")).value, QByteArray("a@b.cn"));
    EXPECT_EQ(store.read(q("other.service"), q("backend-session-token")).status, SecretStore::Status::notFound);

    EXPECT_TRUE(store.remove(service, q("backend-session-token")).ok());
    EXPECT_EQ(store.read(service, q("backend-session-token")).status, SecretStore::Status::notFound);
    EXPECT_TRUE(store.remove(service, q("never-there")).ok());
    EXPECT_TRUE(store.remove(service, q("backend-session-email")).ok());
    // Nothing left: no file left either.
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(SecretFileStoreTest, LoosePermissionsAreTightenedAndLinksRefused)
{
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    TestHelpers::writeFile(store.fileFor(service), "{}");
    ::chmod(QFile::encodeName(store.fileFor(service)).constData(), 0644);
    ASSERT_TRUE(store.save(service, q("a"), "1").ok());
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    EXPECT_EQ(modeOf(store.fileFor(service)), mode_t(0600));

    // A folder that is a link to somewhere else is not written through.
    const QString elsewhere = TestEnvironment::home() + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    const QString linked = TestEnvironment::home() + QStringLiteral("/linked-secrets");
    ASSERT_TRUE(QFile::link(elsewhere, linked));
    SecretFileStore throughLink(linked);
    const auto outcome = throughLink.save(service, q("a"), "1");
    EXPECT_EQ(outcome.status, SecretStore::Status::failed);
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST_F(SecretFileStoreTest, ServiceNamesStayInsideTheFolder)
{
    ASSERT_TRUE(store.save(q("../../escape"), q("a"), "1").ok());
    EXPECT_TRUE(QFileInfo(store.fileFor(q("../../escape"))).absolutePath() == QFileInfo(folder).absoluteFilePath());
    EXPECT_EQ(store.read(q("../../escape"), q("a")).value, QByteArray("1"));
}

TEST_F(SecretFileStoreTest, CorruptFileReadsAsNothingAndIsReplacedOnSave)
{
    TestHelpers::writeFile(store.fileFor(service), "not json at all");
    EXPECT_EQ(store.read(service, q("a")).status, SecretStore::Status::notFound);
    ASSERT_TRUE(store.save(service, q("a"), "1").ok());
    EXPECT_EQ(store.read(service, q("a")).value, QByteArray("1"));
}

TEST(ProgramSecretStoreTest, WithoutASecretServiceSessionsLiveInTheOwnerOnlyFile)
{
    // Only on the private D-Bus session of the test run: never the user's keyring.
    if (!TestHelpers::haveHeadlessSession()) GTEST_SKIP() << "needs the private session of the headless run";
    FakePaths paths(TestEnvironment::home());
    auto store = SecretServiceStore::makeDefault(paths);
    SessionStore sessions{KeychainStore(store, QStringLiteral("local.qmr.voxbee"))};
    EXPECT_FALSE(sessions.current().has_value());
    ASSERT_TRUE(sessions.save({q("T"), q("a@b.cn")}).ok());
    EXPECT_EQ(sessions.current(), (BackendSession{q("T"), q("a@b.cn")}));

    const QString folder = paths.applicationSupport() + QStringLiteral("/secrets");
    const QString file = SecretFileStore(folder).fileFor(QStringLiteral("local.qmr.voxbee"));
    ASSERT_TRUE(QFile::exists(file)) << "the private session has no secret service, so the file holds the session";
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    EXPECT_EQ(modeOf(file), mode_t(0600));

    sessions.clear();
    EXPECT_FALSE(sessions.current().has_value());
    EXPECT_FALSE(QFile::exists(file));
}

} // namespace
