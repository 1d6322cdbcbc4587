// The update record the backend describes and the bundle's Info.json, as any
// bytes: a decoded record has every required field, and what reads the same
// bundle twice reads the same keys.
#include "fuzz/FuzzSupport.h"
#include "platform/BundleInfo.h"
#include "update/AppUpdateInfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using FuzzSupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto info = AppUpdateInfo::decode(bytes)) {
        check(info->bytes <= qint64(9.0e15) && info->bytes >= -qint64(9.0e15));
        if (info->isUsable()) check(!info->version.isEmpty() && info->bytes >= 1);
    }

    const QString bundle = FuzzSupport::scratch().filePath(QStringLiteral("Voxbee.app"));
    QDir().mkpath(bundle);
    {
        QFile file(bundle + QStringLiteral("/Info.json"));
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    const FileBundleInfo info(bundle);
    check(info.keys() == FileBundleInfo(bundle).keys());
    for (const QString& key : {QStringLiteral("CFBundleVersion"), QStringLiteral("CFBundleShortVersionString"),
                               QStringLiteral("CFBundleIdentifier")}) {
        const auto value = info.string(key);
        check(!value || info.keys().value(key).isString());
    }
    (void)info.resourcesPath();
    return 0;
}
