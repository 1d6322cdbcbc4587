#include "backend/SessionStore.h"
#include "backend/KeychainStore.h"
#include "backend/SessionHolder.h"
#include "platform/BundleInfo.h"
#include "platform/FallbackSecretStore.h"
#include "platform/testing/MemorySecretStore.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

QString q(const char* text)
{
    return QString::fromUtf8(text);
}
const QString kService = QStringLiteral("local.qmr.voxbee");

class KeysOnly : public BundleInfo {
public:
    explicit KeysOnly(QJsonObject keys, QString path = QStringLiteral("/opt/Voxbee.app"))
        : m_keys(std::move(keys)), m_path(std::move(path))
    {
    }
    QString bundlePath() const override { return m_path; }
    QJsonObject keys() const override { return m_keys; }

private:
    QJsonObject m_keys;
    QString m_path;
};

TEST(KeychainStoreTest, ServiceNameIsTheBundleIdentifierElseTheBareName)
{
    EXPECT_EQ(KeychainStore::serviceName(KeysOnly({{"CFBundleIdentifier", "cn.voxbee.app"}})), q("cn.voxbee.app"));
    EXPECT_EQ(KeychainStore::serviceName(KeysOnly({}, QString())), q("local.qmr.voxbee"));
    EXPECT_EQ(KeychainStore::serviceName(KeysOnly({{"CFBundleIdentifier", ""}})), q("local.qmr.voxbee"));
    EXPECT_EQ(KeychainStore::serviceName(KeysOnly({{"CFBundleIdentifier", 7}})), q("local.qmr.voxbee"));

    // Items of the bare executable and of the bundle are kept apart.
    auto store = std::make_shared<MemorySecretStore>();
    KeychainStore bare(store, KeychainStore::serviceName(KeysOnly({}, QString())));
    KeychainStore bundled(store, KeychainStore::serviceName(KeysOnly({{"CFBundleIdentifier", "cn.voxbee.app"}})));
    ASSERT_TRUE(bare.save(q("bare"), q("backend-session-token")).ok());
    EXPECT_FALSE(bundled.read(q("backend-session-token")).has_value());
}

TEST(KeychainStoreTest, ReadSaveAndDelete)
{
    auto store = std::make_shared<MemorySecretStore>();
    KeychainStore keychain(store, kService);

    EXPECT_FALSE(keychain.read(q("a")).has_value());
    ASSERT_TRUE(keychain.save(q("一"), q("a")).ok());
    ASSERT_TRUE(keychain.save(q("二"), q("a")).ok());
    EXPECT_EQ(keychain.read(q("a")), q("二"));
    EXPECT_EQ(store->count(), 1);
    EXPECT_EQ(store->item(kService, q("a")), q("二").toUtf8());

    keychain.remove(q("a"));
    keychain.remove(q("never-there"));
    EXPECT_FALSE(keychain.read(q("a")).has_value());

    // Bytes that are not UTF-8 read as nothing.
    store->save(kService, q("raw"), QByteArray("\xc3\x28", 2));
    EXPECT_FALSE(keychain.read(q("raw")).has_value());
}

TEST(KeychainStoreTest, FailuresReadAsNothingAndSavesReportTheStatus)
{
    auto store = std::make_shared<MemorySecretStore>();
    KeychainStore keychain(store, kService);
    ASSERT_TRUE(keychain.save(q("v"), q("a")).ok());

    store->mode = SecretStore::Status::failed;
    store->failureCode = 3;
    EXPECT_FALSE(keychain.read(q("a")).has_value());
    const auto saved = keychain.save(q("w"), q("a"));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), KeychainError::unexpectedStatus(3));
    EXPECT_EQ(saved.error().description(), q("Keychain 错误：3"));
    keychain.remove(q("a")); // silent

    // Without any store.
    KeychainStore none(nullptr, kService);
    EXPECT_FALSE(none.read(q("a")).has_value());
    EXPECT_FALSE(none.save(q("v"), q("a")).ok());
}

TEST(SessionStoreTest, CurrentSession)
{
    struct Case {
        const char* name;
        std::optional<const char*> token;
        std::optional<const char*> email;
        std::optional<BackendSession> session;
    };
    const Case cases[] = {
        {"both", "T", "a@b.cn", BackendSession{q("T"), q("a@b.cn")}},
        {"token without e-mail", "T", std::nullopt, BackendSession{q("T"), QString()}},
        {"empty token is signed out", "", "a@b.cn", std::nullopt},
        {"no token", std::nullopt, "a@b.cn", std::nullopt},
        {"nothing", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        auto store = std::make_shared<MemorySecretStore>();
        if (c.token) store->save(kService, SessionStore::tokenAccount, QByteArray(*c.token));
        if (c.email) store->save(kService, SessionStore::emailAccount, QByteArray(*c.email));
        EXPECT_EQ(SessionStore(KeychainStore(store, kService)).current(), c.session) << c.name;
    }
}

TEST(SessionStoreTest, SaveAndClearThePair)
{
    auto store = std::make_shared<MemorySecretStore>();
    SessionStore sessions{KeychainStore(store, kService)};
    ASSERT_TRUE(sessions.save({q("T"), q("a@b.cn")}).ok());
    EXPECT_EQ(store->item(kService, q("backend-session-token")), QByteArray("T"));
    EXPECT_EQ(store->item(kService, q("backend-session-email")), QByteArray("a@b.cn"));
    EXPECT_EQ(sessions.current(), (BackendSession{q("T"), q("a@b.cn")}));
    sessions.clear();
    EXPECT_EQ(store->count(), 0);
    EXPECT_FALSE(sessions.current().has_value());
    sessions.clear(); // nothing there: still silent
}

// A store that fails only for the e-mail item: the token already written stays.
class FailingEmail : public MemorySecretStore {
public:
    Outcome save(const QString& service, const QString& account, const QByteArray& value) override
    {
        if (account == SessionStore::emailAccount) return {Status::failed, 9, {}};
        return MemorySecretStore::save(service, account, value);
    }
};

TEST(SessionStoreTest, AFailedEmailSaveKeepsTheToken)
{
    auto store = std::make_shared<FailingEmail>();
    SessionStore sessions{KeychainStore(store, kService)};
    const auto saved = sessions.save({q("T"), q("a@b.cn")});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().description(), q("Keychain 错误：9"));
    EXPECT_EQ(sessions.current(), (BackendSession{q("T"), QString()}));
}

TEST(FallbackSecretStoreTest, UsesTheServiceWhileItAnswersAndTheFallbackOtherwise)
{
    auto service = std::make_shared<MemorySecretStore>();
    auto file = std::make_shared<MemorySecretStore>();
    FallbackSecretStore store(service, file);

    // Service available: items live there only.
    ASSERT_TRUE(store.save(kService, q("a"), "1").ok());
    EXPECT_EQ(service->item(kService, q("a")), QByteArray("1"));
    EXPECT_FALSE(file->item(kService, q("a")).has_value());
    EXPECT_EQ(store.read(kService, q("a")).value, QByteArray("1"));

    // No service: the fallback takes the item and reads come from it.
    service->mode = SecretStore::Status::unavailable;
    ASSERT_TRUE(store.save(kService, q("b"), "2").ok());
    EXPECT_EQ(file->item(kService, q("b")), QByteArray("2"));
    EXPECT_EQ(store.read(kService, q("b")).value, QByteArray("2"));
    EXPECT_EQ(store.read(kService, q("missing")).status, SecretStore::Status::notFound);

    // The service comes back: what was saved without it is still found,
    // and a new save leaves one copy only.
    service->mode = SecretStore::Status::ok;
    EXPECT_EQ(store.read(kService, q("b")).value, QByteArray("2"));
    ASSERT_TRUE(store.save(kService, q("b"), "3").ok());
    EXPECT_FALSE(file->item(kService, q("b")).has_value());
    EXPECT_EQ(store.read(kService, q("b")).value, QByteArray("3"));

    // Delete removes both copies.
    file->save(kService, q("c"), "old");
    service->save(kService, q("c"), "new");
    store.remove(kService, q("c"));
    EXPECT_EQ(store.read(kService, q("c")).status, SecretStore::Status::notFound);
}

TEST(FallbackSecretStoreTest, AServiceThatRefusesIsNotBypassed)
{
    auto service = std::make_shared<MemorySecretStore>();
    auto file = std::make_shared<MemorySecretStore>();
    FallbackSecretStore store(service, file);
    service->mode = SecretStore::Status::failed;
    service->failureCode = 4;
    const auto outcome = store.save(kService, q("a"), "1");
    EXPECT_EQ(outcome.status, SecretStore::Status::failed);
    EXPECT_EQ(outcome.code, 4);
    EXPECT_EQ(file->count(), 0);
}

TEST(SessionHolderTest, KeepsTheSessionInMemoryAndWritesThrough)
{
    auto secrets = std::make_shared<MemorySecretStore>();
    const SessionStore store{KeychainStore(secrets, kService)};
    ASSERT_TRUE(store.save({q("tok-1"), q("a@b.cn")}).ok());
    SessionHolder holder(store);

    // Nothing until the store is read once.
    EXPECT_EQ(holder.current(), std::nullopt);
    EXPECT_EQ(holder.reload(), (BackendSession{q("tok-1"), q("a@b.cn")}));
    const int reads = secrets->reads;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(holder.current(), (BackendSession{q("tok-1"), q("a@b.cn")}));
    EXPECT_EQ(secrets->reads, reads);

    // A store that refuses the new session still leaves this run signed in.
    secrets->mode = SecretStore::Status::unavailable;
    EXPECT_FALSE(holder.save({q("tok-2"), q("c@d.cn")}).ok());
    EXPECT_EQ(holder.current(), (BackendSession{q("tok-2"), q("c@d.cn")}));

    secrets->mode = SecretStore::Status::ok;
    holder.clear();
    EXPECT_EQ(holder.current(), std::nullopt);
    EXPECT_EQ(store.current(), std::nullopt);
}

} // namespace
