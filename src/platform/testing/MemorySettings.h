#pragma once

#include "platform/Settings.h"

#include <QVariantMap>

#include <mutex>

// User defaults held in memory, for tests and self-tests.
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
    }
    void remove(const QString& key) override
    {
        std::lock_guard lock(m_mutex);
        m_values.remove(key);
    }
    QVariantMap all() const
    {
        std::lock_guard lock(m_mutex);
        return m_values;
    }

private:
    mutable std::mutex m_mutex;
    QVariantMap m_values;
};
