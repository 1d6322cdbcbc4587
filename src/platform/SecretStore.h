#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// The user's store of secrets (the platform's keychain): items addressed by
// a service name and an account. Implementations are safe to call from any
// thread; each call blocks until the store answered.
class SecretStore {
public:
    enum class Status {
        ok,
        notFound,    // no such item (reads only)
        unavailable, // the store is not there at all: no service answers
        failed,      // the store answered with an error (denied, ...)
    };
    struct Outcome {
        Status status = Status::ok;
        qint32 code = 0;  // the store's own error code when not ok
        QByteArray value; // what was read
        bool ok() const { return status == Status::ok; }
    };

    virtual ~SecretStore() = default;

    virtual Outcome read(const QString& service, const QString& account) = 0;
    // Replaces any item of the same service and account.
    virtual Outcome save(const QString& service, const QString& account, const QByteArray& value) = 0;
    // A missing item is not an error.
    virtual Outcome remove(const QString& service, const QString& account) = 0;

    // The store of the running program, installed at start-up; until then
    // (and in tests that install none) there is none.
    static std::shared_ptr<SecretStore> shared();
    static void setShared(std::shared_ptr<SecretStore> store);
};
