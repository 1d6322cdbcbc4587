#pragma once

#include "platform/FingerprintProbe.h"

#include <QDBusConnection>

// The fprintd daemon (net.reactivated.Fprint) on the system bus: its readers
// and the current user's enrolled fingers. Any failure to reach it, including
// a time-out, reads as unknown.
class FprintdFingerprintProbe : public FingerprintProbe {
public:
    explicit FprintdFingerprintProbe(QDBusConnection connection = QDBusConnection::systemBus(), int timeoutMs = 3000);

    FingerprintState state() const override;

private:
    QDBusConnection m_connection;
    int m_timeoutMs;
};
