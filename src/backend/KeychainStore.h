#pragma once

#include "backend/KeychainError.h"
#include "platform/Result.h"

#include <QString>

#include <memory>
#include <optional>

class BundleInfo;
class SecretStore;

// The program's items in the user's secret store, all under one service
// name. Safe to use from any thread.
class KeychainStore {
public:
    // With no store every read finds nothing and every save fails.
    explicit KeychainStore(std::shared_ptr<SecretStore> store, QString service = serviceName());
    // On the program's installed store (SecretStore::shared()).
    static KeychainStore shared();

    // The bundle identifier, so that a bare executable and the bundled
    // program keep separate items; "local.qmr.voxbee" without a bundle.
    static QString serviceName(const BundleInfo& bundle);
    static QString serviceName();

    // The item's text; nothing when it is missing, unreadable or not UTF-8.
    std::optional<QString> read(const QString& account) const;
    // Replaces the item.
    Result<Unit, KeychainError> save(const QString& value, const QString& account) const;
    // Errors (a missing item included) are ignored.
    void remove(const QString& account) const;

    QString service() const { return m_service; }

private:
    std::shared_ptr<SecretStore> m_store;
    QString m_service;
};
