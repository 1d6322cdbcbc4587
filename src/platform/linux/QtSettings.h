#pragma once

#include "platform/Settings.h"

#include <QSettings>

#include <mutex>

// The user's defaults in QSettings' native format, organisation "local.qmr",
// application "voxbee" (a self-test may name its own domain or file).
class QtSettings : public Settings {
public:
    QtSettings();
    QtSettings(const QString& organization, const QString& application);
    explicit QtSettings(const QString& iniFilePath);

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    void sync() override;

private:
    mutable std::mutex m_mutex;
    mutable QSettings m_settings;
};
