#include "knowledge/MacHardwareInfo.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <array>
#include <cmath>

namespace {

QString readSystemFile(const QString& systemRoot, const QString& relativePath)
{
    QFile file(QDir(systemRoot).filePath(relativePath));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // procfs and sysfs report a size of zero, so read to the end.
    return QString::fromUtf8(file.readAll());
}

// Firmware often leaves these fields at the vendor's placeholder text, which
// says nothing about the machine.
bool isPlaceholder(const QString& value)
{
    static const QStringList placeholders = {
        QStringLiteral("to be filled by o.e.m."),
        QStringLiteral("system product name"),
        QStringLiteral("system version"),
        QStringLiteral("not specified"),
        QStringLiteral("not applicable"),
        QStringLiteral("default string"),
        QStringLiteral("none"),
        QStringLiteral("n/a"),
        QStringLiteral("0123456789"),
        QStringLiteral("x.x"),
        QStringLiteral("type1productconfigid"),
    };
    return placeholders.contains(value.toLower());
}

std::optional<QString> firmwareText(const QString& systemRoot, const QString& relativePath)
{
    // Device-tree strings end in NUL; DMI ones in a line feed.
    QString value = readSystemFile(systemRoot, relativePath);
    value.remove(QChar(u'\0'));
    value = value.simplified();
    if (value.isEmpty() || isPlaceholder(value)) return std::nullopt;
    return value;
}

const QString kProductName = QStringLiteral("sys/devices/virtual/dmi/id/product_name");
const QString kProductVersion = QStringLiteral("sys/devices/virtual/dmi/id/product_version");
const QString kDeviceTreeModel = QStringLiteral("sys/firmware/devicetree/base/model");

} // namespace

MacHardwareInfo MacHardwareInfo::load(const FingerprintProbe& fingerprint, const QString& systemRoot)
{
    MacHardwareInfo info;
    // Machines without DMI (most ARM boards, Apple silicon under Linux) name
    // themselves in the device tree instead.
    info.modelName = firmwareText(systemRoot, kProductName);
    if (!info.modelName) info.modelName = firmwareText(systemRoot, kDeviceTreeModel);
    info.modelIdentifier = firmwareText(systemRoot, kProductVersion);
    if (!info.modelIdentifier) info.modelIdentifier = kernelModel(systemRoot);
    info.chipName = processorName(readSystemFile(systemRoot, QStringLiteral("proc/cpuinfo")));
    info.memory = memorySize(readSystemFile(systemRoot, QStringLiteral("proc/meminfo")));
    info.touchIDStatus = touchIDStatusText(fingerprint.state());
    return info;
}

QString MacHardwareInfo::summary() const
{
    QStringList parts;
    const auto add = [&](const QString& label, const std::optional<QString>& value) {
        if (value && !value->isEmpty()) parts.append(label + *value);
    };
    add(QString(), modelName);
    add(QStringLiteral("型号标识 "), modelIdentifier);
    add(QStringLiteral("芯片或处理器 "), chipName);
    add(QStringLiteral("内存 "), memory);
    add(QStringLiteral("触控 ID "), touchIDStatus);
    return parts.isEmpty() ? QStringLiteral("未知") : parts.join(QStringLiteral("，"));
}

std::optional<QString> MacHardwareInfo::kernelModel(const QString& systemRoot)
{
    return firmwareText(systemRoot, kProductName);
}

QString MacHardwareInfo::macModel(const QString& systemRoot)
{
    return kernelModel(systemRoot).value_or(QStringLiteral("unknown"));
}

QString MacHardwareInfo::touchIDStatusText(FingerprintState state)
{
    switch (state) {
    case FingerprintState::noReader:
        return QStringLiteral("没有可用的触控 ID");
    case FingerprintState::notEnrolled:
        return QStringLiteral("有硬件，但还没有录入指纹");
    case FingerprintState::enrolled:
        return QStringLiteral("可用，但不是触控 ID");
    case FingerprintState::unknown:
        break;
    }
    return QStringLiteral("无法确认");
}

std::optional<QString> MacHardwareInfo::processorName(const QString& cpuinfo)
{
    // x86 names the processor in "model name"; other architectures use one of
    // the later keys.
    static const std::array<QString, 5> keys = {QStringLiteral("model name"), QStringLiteral("Hardware"),
                                                QStringLiteral("Processor"), QStringLiteral("cpu model"),
                                                QStringLiteral("cpu")};
    std::array<QString, keys.size()> found;
    for (const QString& line : cpuinfo.split(u'\n')) {
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0) continue;
        const QString key = line.left(colon).trimmed();
        for (size_t k = 0; k < keys.size(); ++k) {
            if (key != keys[k] || !found[k].isEmpty()) continue;
            found[k] = line.mid(colon + 1).simplified();
        }
    }
    for (const QString& value : found)
        if (!value.isEmpty()) return value;
    return std::nullopt;
}

std::optional<QString> MacHardwareInfo::memorySize(const QString& meminfo)
{
    for (const QString& line : meminfo.split(u'\n')) {
        if (!line.startsWith(QStringLiteral("MemTotal:"))) continue;
        const QStringList fields = line.mid(9).simplified().split(u' ');
        bool ok = false;
        const qint64 kib = fields.value(0).toLongLong(&ok);
        if (!ok || kib <= 0) return std::nullopt;
        if (fields.size() > 1 && fields[1].compare(QStringLiteral("kB"), Qt::CaseInsensitive) != 0) return std::nullopt;
        return memoryText(kib);
    }
    return std::nullopt;
}

QString MacHardwareInfo::memoryText(qint64 totalKiB)
{
    const double mib = double(totalKiB) / 1024.0;
    if (mib < 1024.0) {
        const qint64 rounded = qint64(std::ceil(mib / 64.0)) * 64;
        if (rounded < 1024) return QStringLiteral("%1 MB").arg(std::max<qint64>(rounded, 64));
        return QStringLiteral("1 GB");
    }
    const double gib = mib / 1024.0;
    static constexpr std::array<int, 22> moduleSizes = {1,  2,  3,  4,  6,   8,   12,  16,  18,  24,  32,
                                                        36, 48, 64, 96, 128, 192, 256, 384, 512, 768, 1024};
    for (const int size : moduleSizes) {
        if (size < gib) continue;
        if (gib >= 0.95 * size) return QStringLiteral("%1 GB").arg(size);
        break;
    }
    return QStringLiteral("%1 GB").arg(qint64(std::ceil(gib)));
}
