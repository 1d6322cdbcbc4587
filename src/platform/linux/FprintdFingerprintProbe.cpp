#include "platform/linux/FprintdFingerprintProbe.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>

namespace {

const QString kService = QStringLiteral("net.reactivated.Fprint");
const QString kManagerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString kManagerInterface = QStringLiteral("net.reactivated.Fprint.Manager");
const QString kDeviceInterface = QStringLiteral("net.reactivated.Fprint.Device");
const QString kNoEnrolledPrints = QStringLiteral("net.reactivated.Fprint.Error.NoEnrolledPrints");

std::optional<QList<QDBusObjectPath>> objectPaths(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QList<QDBusObjectPath>>()) return value.value<QList<QDBusObjectPath>>();
    if (value.metaType() != QMetaType::fromType<QDBusArgument>()) return std::nullopt;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QStringLiteral("ao")) return std::nullopt;
    QList<QDBusObjectPath> paths;
    argument >> paths;
    return paths;
}

} // namespace

FprintdFingerprintProbe::FprintdFingerprintProbe(QDBusConnection connection, int timeoutMs)
    : m_connection(std::move(connection)), m_timeoutMs(timeoutMs)
{
}

FingerprintState FprintdFingerprintProbe::state() const
{
    if (!m_connection.isConnected()) return FingerprintState::unknown;

    const QDBusMessage devicesReply = m_connection.call(
        QDBusMessage::createMethodCall(kService, kManagerPath, kManagerInterface, QStringLiteral("GetDevices")),
        QDBus::Block, m_timeoutMs);
    if (devicesReply.type() != QDBusMessage::ReplyMessage || devicesReply.arguments().size() != 1)
        return FingerprintState::unknown;
    const auto devices = objectPaths(devicesReply.arguments().constFirst());
    if (!devices) return FingerprintState::unknown;
    if (devices->isEmpty()) return FingerprintState::noReader;

    // An empty user name asks about the user making the call.
    bool everyReaderAnswered = true;
    for (const QDBusObjectPath& device : *devices) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, device.path(), kDeviceInterface,
                                                           QStringLiteral("ListEnrolledFingers"));
        call << QString();
        const QDBusMessage reply = m_connection.call(call, QDBus::Block, m_timeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1 &&
            reply.arguments().constFirst().metaType() == QMetaType::fromType<QStringList>()) {
            if (!reply.arguments().constFirst().toStringList().isEmpty()) return FingerprintState::enrolled;
        } else if (!(reply.type() == QDBusMessage::ErrorMessage && reply.errorName() == kNoEnrolledPrints)) {
            everyReaderAnswered = false;
        }
    }
    return everyReaderAnswered ? FingerprintState::notEnrolled : FingerprintState::unknown;
}
