#include "platform/linux/QtSettings.h"

#include "core/AppLog.h"

QtSettings::QtSettings() : QtSettings(QStringLiteral("local.qmr"), QStringLiteral("voxbee")) {}

QtSettings::QtSettings(const QString& organization, const QString& application)
    : m_open([organization, application] {
          return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organization, application);
      }),
      m_settings(m_open())
{
}

QtSettings::QtSettings(const QString& iniFilePath)
    : m_open([iniFilePath] { return std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat); }),
      m_settings(m_open())
{
}

QtSettings::~QtSettings() = default;

QVariant QtSettings::value(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_settings->value(key);
}

void QtSettings::setValue(const QString& key, const QVariant& value)
{
    std::lock_guard lock(m_mutex);
    m_settings->setValue(key, value);
    syncLocked(key);
}

void QtSettings::remove(const QString& key)
{
    std::lock_guard lock(m_mutex);
    m_settings->remove(key);
    syncLocked(key);
}

bool QtSettings::sync()
{
    std::lock_guard lock(m_mutex);
    return syncLocked(QString());
}

bool QtSettings::syncLocked(const QString& key)
{
    if (m_failing) reopenKeepingValues();
    m_settings->sync();
    const QSettings::Status status = m_settings->status();
    if (status == QSettings::NoError) {
        if (m_failing) AppLog::log(QStringLiteral("设置已重新写入磁盘：") + m_settings->fileName());
        m_failing = false;
        return true;
    }
    // Once per failing stretch: a full disk must not also fill the log.
    if (!m_failing) {
        const QString reason =
            status == QSettings::AccessError ? QStringLiteral("无法写入文件") : QStringLiteral("文件格式有误");
        AppLog::log(QStringLiteral("设置没有写入磁盘（") + reason + QStringLiteral("）：") +
                    (key.isEmpty() ? QString() : key + QStringLiteral("，")) + m_settings->fileName());
    }
    m_failing = true;
    return false;
}

void QtSettings::reopenKeepingValues()
{
    // QSettings keeps its first error for good, so a retry on the same object
    // could not tell success. A fresh one, given every value that is not on
    // disk yet, writes them and reports this attempt alone.
    QVariantMap values;
    for (const QString& key : m_settings->allKeys())
        values.insert(key, m_settings->value(key));
    m_settings = m_open();
    for (const QString& key : m_settings->allKeys()) {
        if (!values.contains(key)) m_settings->remove(key);
    }
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (m_settings->value(it.key()) != it.value()) m_settings->setValue(it.key(), it.value());
    }
}
