// Downloaded update archives: any bytes as a zip, extracted by libarchive and
// then listed by the manifest check as the updater does. A refused archive
// leaves nothing behind; an accepted one only writes below the destination,
// and nothing in it leads outside.
#include "fuzz/FuzzSupport.h"
#include "platform/BundleManifest.h"
#include "platform/linux/LibarchiveExtractor.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using FuzzSupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString archive = FuzzSupport::scratch().filePath(QStringLiteral("update.zip"));
    const QString root = FuzzSupport::scratch().filePath(QStringLiteral("out"));
    const QString destination = root + QStringLiteral("/Voxbee.app");
    {
        QFile file(archive);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    QDir(root).removeRecursively();
    check(QDir().mkpath(destination));

    LibarchiveExtractor extractor;
    const auto extracted = extractor.extract(archive, destination);
    const QString top = QFileInfo(destination).canonicalFilePath();
    const QString inside = top + QLatin1Char('/');
    QDirIterator it(destination, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    int written = 0;
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        ++written;
        // A link may point at the destination itself ("."), not above it.
        if (entry.isSymLink() && entry.exists()) {
            const QString target = entry.canonicalFilePath();
            check(target == top || target.startsWith(inside));
        }
    }
    check(extracted.ok() || written == 0);
    // Nothing next to the destination either.
    check(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size() == 1);
    if (extracted.ok()) (void)BundleManifest::build(destination);
    return 0;
}
