#pragma once

#include "platform/SecretStore.h"

#include <QHash>

#include <optional>

#include <mutex>
#include <utility>

// Secrets in memory. A test can make the store unavailable, or make it fail
// with a code, to play a missing or refusing secret service.
class MemorySecretStore : public SecretStore {
public:
    Outcome read(const QString& service, const QString& account) override
    {
        std::lock_guard lock(m_mutex);
        ++reads;
        if (auto broken = brokenOutcome()) return *broken;
        const auto it = m_items.constFind({service, account});
        if (it == m_items.constEnd()) return {Status::notFound, 0, {}};
        return {Status::ok, 0, *it};
    }
    Outcome save(const QString& service, const QString& account, const QByteArray& value) override
    {
        std::lock_guard lock(m_mutex);
        if (auto broken = brokenOutcome()) return *broken;
        m_items.insert({service, account}, value);
        return {};
    }
    Outcome remove(const QString& service, const QString& account) override
    {
        std::lock_guard lock(m_mutex);
        if (auto broken = brokenOutcome()) return *broken;
        m_items.remove({service, account});
        return {};
    }

    // The items as stored, for assertions.
    std::optional<QByteArray> item(const QString& service, const QString& account) const
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_items.constFind({service, account});
        if (it == m_items.constEnd()) return std::nullopt;
        return *it;
    }
    qsizetype count() const
    {
        std::lock_guard lock(m_mutex);
        return m_items.size();
    }

    // From now on every call answers with this status and code (ok: normal).
    Status mode = Status::ok;
    qint32 failureCode = 0;
    int reads = 0;

private:
    std::optional<Outcome> brokenOutcome() const
    {
        if (mode == Status::ok) return std::nullopt;
        return Outcome{mode, failureCode, {}};
    }
    mutable std::mutex m_mutex;
    QHash<std::pair<QString, QString>, QByteArray> m_items;
};
