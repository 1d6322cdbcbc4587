#include "platform/FallbackSecretStore.h"

SecretStore::Outcome FallbackSecretStore::read(const QString& service, const QString& account)
{
    Outcome primary = m_primary->read(service, account);
    if (primary.ok()) return primary;
    Outcome fallback = m_fallback->read(service, account);
    // Without the service, the fallback's answer is the answer.
    return fallback.ok() || primary.status == Status::unavailable ? fallback : primary;
}

SecretStore::Outcome FallbackSecretStore::save(const QString& service, const QString& account, const QByteArray& value)
{
    Outcome primary = m_primary->save(service, account, value);
    if (primary.ok()) {
        // One item per account: an older copy from a time without the
        // service would otherwise come back after a delete.
        m_fallback->remove(service, account);
        return primary;
    }
    // A service that answered with an error (access denied) is not bypassed.
    if (primary.status != Status::unavailable) return primary;
    return m_fallback->save(service, account, value);
}

SecretStore::Outcome FallbackSecretStore::remove(const QString& service, const QString& account)
{
    m_primary->remove(service, account);
    m_fallback->remove(service, account);
    return {};
}
