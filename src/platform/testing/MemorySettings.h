#pragma once

#include "platform/Settings.h"

#include <QVariantMap>

#include <mutex>

// User defaults held in memory, for tests and self-tests. Every change is
// "written to storage" at once, unless a test makes writes fail: values then
// still read back, but storage() keeps the last written state and sync()
// reports the failure, as a full disk would.
class MemorySettings : public Settings {
public:
    QVariant value(const QString& key) const override
    {
        std::lock_guard lock(m_mutex);
        return m_values.value(key);
    }
    void setValue(const QString& key, const QVariant& value) override
    {
        std::lock_guard lock(m_mutex);
        m_values.insert(key, value);
        writeLocked();
    }
    void remove(const QString& key) override
    {
        std::lock_guard lock(m_mutex);
        m_values.remove(key);
        writeLocked();
    }
    bool sync() override
    {
        std::lock_guard lock(m_mutex);
        return writeLocked();
    }
    QVariantMap all() const
    {
        std::lock_guard lock(m_mutex);
        return m_values;
    }
    QVariantMap storage() const
    {
        std::lock_guard lock(m_mutex);
        return m_stored;
    }
    void setWritesFail(bool fail)
    {
        std::lock_guard lock(m_mutex);
        m_writesFail = fail;
    }

private:
    bool writeLocked()
    {
        if (m_writesFail) return false;
        m_stored = m_values;
        return true;
    }

    mutable std::mutex m_mutex;
    QVariantMap m_values;
    QVariantMap m_stored;
    bool m_writesFail = false;
};
