// The stored settings file as any bytes: QtSettings reads it, and every typed
// read of every key answers without failing, and the plain accessors agree
// with the optional ones.
#include "fuzz/FuzzSupport.h"
#include "platform/linux/QtSettings.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using FuzzSupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int round = 0;
    // A new file name each time: QSettings caches what it read per file.
    const QString path = FuzzSupport::scratch().filePath(QStringLiteral("voxbee-%1.conf").arg(++round));
    {
        QFile file(path);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    {
        // Opened as the program opens it: what QSettings could not read
        // safely is gone from the file before anything reads it.
        const QtSettings settings(path);
        QStringList keys = QSettings(path, QSettings::IniFormat).allKeys();
        keys << QStringLiteral("missing");
        for (const QString& key : std::as_const(keys)) {
            const auto integer = settings.optionalInteger(key);
            check(settings.integer(key) == integer.value_or(0));
            const auto flag = settings.optionalBool(key);
            check(settings.boolean(key) == flag.value_or(false));
            const auto number = settings.optionalDouble(key);
            if (number && !std::isnan(*number)) check(settings.doubleValue(key) == *number);
            (void)settings.string(key);
            (void)settings.integerArray(key);
        }
    }
    QFile::remove(path);
    return 0;
}
