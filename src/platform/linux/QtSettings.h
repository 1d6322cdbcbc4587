#pragma once

#include "platform/Settings.h"

#include <QSettings>

#include <functional>
#include <memory>
#include <mutex>

// The user's defaults in QSettings' native format, organisation "local.qmr",
// application "voxbee" (a self-test may name its own domain or file).
class QtSettings : public Settings {
public:
    QtSettings();
    QtSettings(const QString& organization, const QString& application);
    explicit QtSettings(const QString& iniFilePath);
    ~QtSettings() override;

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    // A failed write is logged, and its recovery once it works again.
    bool sync() override;

    // Removes from a settings file, before it is opened, the values in
    // QDataStream's form that state more entries or bytes than they hold
    // (QSettings would try to allocate what they state).
    static void dropSerializedValues(const QString& path);

private:
    bool syncLocked(const QString& key);
    void reopenKeepingValues();

    std::function<std::unique_ptr<QSettings>()> m_open;
    mutable std::mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    bool m_failing = false;
};
