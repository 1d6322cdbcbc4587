#pragma once

#include "platform/SecretStore.h"

class Paths;
class QtSerialQueue;

// The freedesktop Secret Service (GNOME Keyring, KWallet) through
// QtKeychain. The jobs run on a worker queue of their own, so a caller on
// any thread just waits for the answer and no event loop is nested into
// the caller's.
class SecretServiceStore : public SecretStore {
public:
    SecretServiceStore();
    ~SecretServiceStore() override;

    Outcome read(const QString& service, const QString& account) override;
    Outcome save(const QString& service, const QString& account, const QByteArray& value) override;
    Outcome remove(const QString& service, const QString& account) override;

    // The store of the running program: the Secret Service, and where none
    // answers, owner-only files in "secrets" under the application data.
    static std::shared_ptr<SecretStore> makeDefault(const Paths& paths);

private:
    enum class Operation { read, save, remove };
    Outcome run(Operation operation, const QString& service, const QString& account, const QByteArray& value);

    std::shared_ptr<QtSerialQueue> m_queue;
};
