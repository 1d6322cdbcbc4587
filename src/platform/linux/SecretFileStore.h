#pragma once

#include "platform/SecretStore.h"

#include <QJsonObject>

#include <mutex>

// Secrets in files readable by their owner only: one file per service
// (mode 0600) in a folder only the owner may enter (mode 0700). Used where
// no secret service runs. Writes replace the file atomically.
class SecretFileStore : public SecretStore {
public:
    explicit SecretFileStore(QString folder);

    Outcome read(const QString& service, const QString& account) override;
    Outcome save(const QString& service, const QString& account, const QByteArray& value) override;
    Outcome remove(const QString& service, const QString& account) override;

    QString fileFor(const QString& service) const;

private:
    // errno of the failure, or 0.
    int prepareFolder() const;
    int writeItems(const QString& service, const QJsonObject& items) const;

    QString m_folder;
    std::mutex m_mutex;
};
