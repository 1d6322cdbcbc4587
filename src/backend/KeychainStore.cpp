#include "backend/KeychainStore.h"

#include "platform/BundleInfo.h"
#include "platform/SecretStore.h"

#include <QStringDecoder>

KeychainStore::KeychainStore(std::shared_ptr<SecretStore> store, QString service)
    : m_store(std::move(store)), m_service(std::move(service))
{
}

KeychainStore KeychainStore::shared()
{
    return KeychainStore(SecretStore::shared());
}

QString KeychainStore::serviceName(const BundleInfo& bundle)
{
    const auto identifier = bundle.bundleIdentifier();
    if (identifier && !identifier->isEmpty()) return *identifier;
    return QStringLiteral("local.qmr.voxbee");
}

QString KeychainStore::serviceName()
{
    return serviceName(BundleInfo::main());
}

std::optional<QString> KeychainStore::read(const QString& account) const
{
    if (!m_store) return std::nullopt;
    const SecretStore::Outcome outcome = m_store->read(m_service, account);
    if (!outcome.ok()) return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(outcome.value);
    if (utf8.hasError()) return std::nullopt;
    return text;
}

Result<Unit, KeychainError> KeychainStore::save(const QString& value, const QString& account) const
{
    // errSecNotAvailable: there is no store at all.
    if (!m_store) return Result<Unit, KeychainError>::failure(KeychainError::unexpectedStatus(-25291));
    // The store replaces an existing item of the account itself.
    const SecretStore::Outcome outcome = m_store->save(m_service, account, value.toUtf8());
    if (!outcome.ok()) {
        return Result<Unit, KeychainError>::failure(
            KeychainError::unexpectedStatus(outcome.code != 0 ? outcome.code : -1));
    }
    return Result<Unit, KeychainError>::success({});
}

void KeychainStore::remove(const QString& account) const
{
    if (m_store) m_store->remove(m_service, account);
}
