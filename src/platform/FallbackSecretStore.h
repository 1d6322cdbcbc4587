#pragma once

#include "platform/SecretStore.h"

// The system's secret service first; a private store of ours where that
// service is not there. Items saved while the service was missing stay
// readable after it appears, and deleting removes both copies, so a
// session never outlives its logout in either place.
class FallbackSecretStore : public SecretStore {
public:
    FallbackSecretStore(std::shared_ptr<SecretStore> primary, std::shared_ptr<SecretStore> fallback)
        : m_primary(std::move(primary)), m_fallback(std::move(fallback))
    {
    }

    Outcome read(const QString& service, const QString& account) override;
    Outcome save(const QString& service, const QString& account, const QByteArray& value) override;
    Outcome remove(const QString& service, const QString& account) override;

private:
    std::shared_ptr<SecretStore> m_primary;
    std::shared_ptr<SecretStore> m_fallback;
};
