#include "platform/linux/SecretServiceStore.h"

#include "platform/FallbackSecretStore.h"
#include "platform/linux/QtSerialQueue.h"
#include "platform/linux/SecretFileStore.h"
#include "platform/Paths.h"

#include <qt6keychain/keychain.h>

#include <chrono>
#include <future>

namespace {

// As long as a D-Bus call may take before the bus gives up on it.
constexpr auto kAnswerTime = std::chrono::seconds(25);

SecretStore::Outcome outcomeOf(QKeychain::Job* job, QByteArray value)
{
    using Status = SecretStore::Status;
    const qint32 code = qint32(job->error());
    switch (job->error()) {
    case QKeychain::NoError:
        return {Status::ok, 0, std::move(value)};
    case QKeychain::EntryNotFound:
        return {Status::notFound, code, {}};
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError: // what a missing D-Bus service comes back as
        return {Status::unavailable, code, {}};
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        break;
    }
    return {Status::failed, code, {}};
}

} // namespace

SecretServiceStore::SecretServiceStore() : m_queue(std::make_shared<QtSerialQueue>(QStringLiteral("voxbee.secrets"))) {}

SecretServiceStore::~SecretServiceStore() = default;

std::shared_ptr<SecretStore> SecretServiceStore::makeDefault(const Paths& paths)
{
    return std::make_shared<FallbackSecretStore>(
        std::make_shared<SecretServiceStore>(),
        std::make_shared<SecretFileStore>(paths.applicationSupport() + QStringLiteral("/secrets")));
}

SecretStore::Outcome SecretServiceStore::read(const QString& service, const QString& account)
{
    return run(Operation::read, service, account, {});
}

SecretStore::Outcome SecretServiceStore::save(const QString& service, const QString& account, const QByteArray& value)
{
    return run(Operation::save, service, account, value);
}

SecretStore::Outcome SecretServiceStore::remove(const QString& service, const QString& account)
{
    Outcome outcome = run(Operation::remove, service, account, {});
    if (outcome.status == Status::notFound) return {};
    return outcome;
}

SecretStore::Outcome SecretServiceStore::run(Operation operation, const QString& service, const QString& account,
                                             const QByteArray& value)
{
    // Waiting on our own worker would never end.
    if (QThread::currentThread() == m_queue->thread()) return {Status::unavailable, qint32(QKeychain::OtherError), {}};

    auto promise = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> answer = promise->get_future();
    m_queue->post([promise, operation, service, account, value] {
        QKeychain::Job* job = nullptr;
        switch (operation) {
        case Operation::read:
            job = new QKeychain::ReadPasswordJob(service);
            break;
        case Operation::save: {
            auto* write = new QKeychain::WritePasswordJob(service);
            write->setBinaryData(value);
            job = write;
            break;
        }
        case Operation::remove:
            job = new QKeychain::DeletePasswordJob(service);
            break;
        }
        // Never QtKeychain's own plain-text fallback: ours is owner-only.
        job->setInsecureFallback(false);
        job->setAutoDelete(true);
        job->setKey(account);
        QObject::connect(job, &QKeychain::Job::finished, job, [promise, operation](QKeychain::Job* done) {
            QByteArray data;
            if (operation == Operation::read) data = static_cast<QKeychain::ReadPasswordJob*>(done)->binaryData();
            promise->set_value(outcomeOf(done, std::move(data)));
        });
        job->start();
    });
    if (answer.wait_for(kAnswerTime) != std::future_status::ready) {
        return {Status::unavailable, qint32(QKeychain::OtherError), {}};
    }
    return answer.get();
}
