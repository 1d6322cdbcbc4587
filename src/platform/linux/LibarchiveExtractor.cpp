#include "platform/linux/LibarchiveExtractor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace {

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;
using WriteArchive = std::unique_ptr<archive, decltype(&archive_write_free)>;

ReadArchive openArchive(const QString& path)
{
    ReadArchive reader(archive_read_new(), &archive_read_free);
    archive_read_support_format_zip(reader.get());
    const QByteArray name = QFile::encodeName(path);
    if (archive_read_open_filename(reader.get(), name.constData(), 64 * 1024) != ARCHIVE_OK)
        return {nullptr, &archive_read_free};
    return reader;
}

QString errorOf(archive* a)
{
    const char* text = archive_error_string(a);
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("未知错误");
}

QString entryName(archive_entry* entry)
{
    if (const char* utf8 = archive_entry_pathname_utf8(entry)) return QString::fromUtf8(utf8);
    return QString::fromLocal8Bit(archive_entry_pathname(entry));
}

} // namespace

bool LibarchiveExtractor::staysInside(const QString& entryPath)
{
    if (entryPath.isEmpty() || entryPath.startsWith(QLatin1Char('/'))) return false;
    for (const QString& part : entryPath.split(QLatin1Char('/'))) {
        if (part == QLatin1String("..")) return false;
    }
    return true;
}

bool LibarchiveExtractor::linkStaysInside(const QString& entryPath, const QString& linkTarget)
{
    if (linkTarget.isEmpty() || linkTarget.startsWith(QLatin1Char('/'))) return false;
    QString folder = entryPath;
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    folder = slash < 0 ? QString() : folder.left(slash);
    const QString resolved = QDir::cleanPath(folder.isEmpty() ? linkTarget : folder + QLatin1Char('/') + linkTarget);
    return resolved != QLatin1String("..") && !resolved.startsWith(QLatin1String("../"));
}

Result<Unit, QString> LibarchiveExtractor::extract(const QString& archivePath, const QString& destination)
{
    using R = Result<Unit, QString>;

    // First pass: judge every entry before writing anything.
    {
        ReadArchive reader = openArchive(archivePath);
        if (!reader) return R::failure(QStringLiteral("无法打开压缩包"));
        archive_entry* entry = nullptr;
        int status = ARCHIVE_OK;
        while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
            const QString name = entryName(entry);
            if (!staysInside(name))
                return R::failure(QStringLiteral("压缩包里的“") + name + QStringLiteral("”指向解压目录之外"));
            if (const char* link = archive_entry_symlink(entry)) {
                if (!linkStaysInside(name, QString::fromUtf8(link)))
                    return R::failure(QStringLiteral("压缩包里的链接“") + name + QStringLiteral("”指向解压目录之外"));
            }
            if (const char* hard = archive_entry_hardlink(entry)) {
                if (!staysInside(QString::fromUtf8(hard)))
                    return R::failure(QStringLiteral("压缩包里的链接“") + name + QStringLiteral("”指向解压目录之外"));
            }
        }
        if (status != ARCHIVE_EOF) return R::failure(errorOf(reader.get()));
    }

    if (!QDir().mkpath(destination)) return R::failure(QStringLiteral("无法创建解压目录"));
    // Entries were judged relative to this folder; they are written below its real path.
    const QString root = QFileInfo(destination).canonicalFilePath() + QLatin1Char('/');

    ReadArchive reader = openArchive(archivePath);
    if (!reader) return R::failure(QStringLiteral("无法打开压缩包"));
    WriteArchive writer(archive_write_disk_new(), &archive_write_free);
    // libarchive's own guards stay on as a second line of defence.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    archive_write_disk_set_standard_lookup(writer.get());

    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const QByteArray target = QFile::encodeName(root + entryName(entry));
        archive_entry_set_pathname(entry, target.constData());
        QByteArray hardTarget;
        if (const char* hard = archive_entry_hardlink(entry)) {
            hardTarget = QFile::encodeName(root + QString::fromUtf8(hard));
            archive_entry_set_hardlink(entry, hardTarget.constData());
        }
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) return R::failure(errorOf(writer.get()));
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int read = ARCHIVE_OK;
        while ((read = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
                return R::failure(errorOf(writer.get()));
        }
        if (read != ARCHIVE_EOF) return R::failure(errorOf(reader.get()));
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) return R::failure(errorOf(writer.get()));
    }
    if (status != ARCHIVE_EOF) return R::failure(errorOf(reader.get()));
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return R::failure(errorOf(writer.get()));
    return R::success({});
}
