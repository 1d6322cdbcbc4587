#include "platform/linux/QtSettings.h"

QtSettings::QtSettings() : QtSettings(QStringLiteral("local.qmr"), QStringLiteral("voxbee")) {}

QtSettings::QtSettings(const QString& organization, const QString& application)
    : m_settings(QSettings::NativeFormat, QSettings::UserScope, organization, application)
{
}

QtSettings::QtSettings(const QString& iniFilePath) : m_settings(iniFilePath, QSettings::IniFormat) {}

QVariant QtSettings::value(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_settings.value(key);
}

void QtSettings::setValue(const QString& key, const QVariant& value)
{
    std::lock_guard lock(m_mutex);
    m_settings.setValue(key, value);
    m_settings.sync();
}

void QtSettings::remove(const QString& key)
{
    std::lock_guard lock(m_mutex);
    m_settings.remove(key);
    m_settings.sync();
}

void QtSettings::sync()
{
    std::lock_guard lock(m_mutex);
    m_settings.sync();
}
