#include "platform/linux/LibarchiveExtractor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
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

// --- where links really point -------------------------------------------------------

QStringList LibarchiveExtractor::LinkResolver::components(const QString& path)
{
    QStringList parts;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part != QLatin1String(".")) parts.append(part);
    }
    return parts;
}

LibarchiveExtractor::LinkResolver::LinkResolver(const QList<std::pair<QString, QString>>& links)
{
    for (const auto& [path, target] : links)
        m_links.insert(components(path).join(QLatin1Char('/')), target);
}

std::optional<QStringList> LibarchiveExtractor::LinkResolver::resolve(QStringList from, const QString& target,
                                                                      int& budget) const
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/'))) return std::nullopt;
    for (const QString& part : components(target)) {
        if (part == QLatin1String("..")) {
            if (from.isEmpty()) return std::nullopt;
            from.removeLast();
            continue;
        }
        from.append(part);
        const auto link = m_links.constFind(from.join(QLatin1Char('/')));
        if (link == m_links.constEnd()) continue;
        // A link met on the way is followed, so that a chain is judged by
        // where it ends, not by its text; a loop spends the budget.
        if (--budget < 0) return std::nullopt;
        from.removeLast();
        const auto followed = resolve(from, *link, budget);
        if (!followed) return std::nullopt;
        from = *followed;
    }
    return from;
}

std::optional<QStringList> LibarchiveExtractor::LinkResolver::resolvedTarget(const QString& linkPath,
                                                                             const QString& target) const
{
    QStringList folder = components(linkPath);
    if (folder.isEmpty()) return std::nullopt;
    folder.removeLast();
    // The link's own folder may lie behind another link.
    int budget = 40;
    const auto start = folder.isEmpty() ? std::optional<QStringList>(QStringList())
                                        : resolve({}, folder.join(QLatin1Char('/')), budget);
    if (!start) return std::nullopt;
    return resolve(*start, target, budget);
}

int LibarchiveExtractor::LinkResolver::occurrences(const QString& path, const QStringList& names)
{
    const QStringList wanted = components(path);
    return int(
        std::count_if(names.begin(), names.end(), [&](const QString& name) { return components(name) == wanted; }));
}

std::optional<QString> LibarchiveExtractor::LinkResolver::linkOnTheWay(const QString& entryPath) const
{
    QStringList parts = components(entryPath);
    if (!parts.isEmpty()) parts.removeLast();
    QString prefix;
    for (const QString& part : parts) {
        prefix += prefix.isEmpty() ? part : QLatin1Char('/') + part;
        if (m_links.contains(prefix)) return prefix;
    }
    return std::nullopt;
}

Result<Unit, QString> LibarchiveExtractor::extract(const QString& archivePath, const QString& destination)
{
    using R = Result<Unit, QString>;

    // First pass: judge every entry before writing anything. Links are
    // judged together, as a chain can be built from links that each look
    // harmless on their own.
    {
        ReadArchive reader = openArchive(archivePath);
        if (!reader) return R::failure(QStringLiteral("无法打开压缩包"));
        QStringList names;
        QList<std::pair<QString, QString>> links;
        QList<std::pair<QString, QString>> hardLinks;
        archive_entry* entry = nullptr;
        int status = ARCHIVE_OK;
        while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
            const QString name = entryName(entry);
            if (!staysInside(name))
                return R::failure(QStringLiteral("压缩包里的“") + name + QStringLiteral("”指向解压目录之外"));
            const char* hard = archive_entry_hardlink(entry);
            const auto type = archive_entry_filetype(entry);
            if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK && !hard)
                return R::failure(QStringLiteral("压缩包里的“") + name + QStringLiteral("”不是普通文件、文件夹或链接"));
            if (type == AE_IFLNK) {
                const char* link = archive_entry_symlink_utf8(entry);
                if (!link) link = archive_entry_symlink(entry);
                links.append({name, link ? QString::fromUtf8(link) : QString()});
            }
            if (hard) hardLinks.append({name, QString::fromUtf8(hard)});
            names.append(name);
        }
        if (status != ARCHIVE_EOF) return R::failure(errorOf(reader.get()));

        const LinkResolver resolver(links);
        for (const auto& [name, target] : links) {
            if (!resolver.resolvedTarget(name, target))
                return R::failure(QStringLiteral("压缩包里的链接“") + name + QStringLiteral("”指向解压目录之外"));
        }
        for (const auto& [name, target] : hardLinks) {
            if (!staysInside(target) || resolver.linkOnTheWay(target + QStringLiteral("/x")))
                return R::failure(QStringLiteral("压缩包里的链接“") + name + QStringLiteral("”指向解压目录之外"));
        }
        // Nothing is written through a link, wherever it points, nor over one.
        for (const auto& [name, target] : links) {
            if (resolver.occurrences(name, names) > 1)
                return R::failure(QStringLiteral("压缩包里的链接“") + name + QStringLiteral("”出现了不止一次"));
        }
        for (const QString& name : std::as_const(names)) {
            if (const auto link = resolver.linkOnTheWay(name))
                return R::failure(QStringLiteral("压缩包里的“") + name + QStringLiteral("”要经过链接“") + *link +
                                  QStringLiteral("”才能写入"));
        }
    }

    if (!QDir().mkpath(destination)) return R::failure(QStringLiteral("无法创建解压目录"));
    // Entries were judged relative to this folder; they are written below its real path.
    const QString root = QFileInfo(destination).canonicalFilePath() + QLatin1Char('/');

    // Writing can still fail half-way (damaged data, a file where a folder
    // should be, a full disk): what this archive put there goes again.
    const auto listed = [&] {
        return QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    };
    const QStringList before = listed();
    const auto failure = [&](const QString& why) {
        for (const QString& name : listed()) {
            if (before.contains(name)) continue;
            const QFileInfo written(root + name);
            if (written.isDir() && !written.isSymLink()) {
                QDir(written.filePath()).removeRecursively();
            } else {
                QFile::remove(written.filePath());
            }
        }
        return R::failure(why);
    };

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
        const QString name = entryName(entry);
        const QByteArray target = QFile::encodeName(root + name);
        archive_entry_set_pathname(entry, target.constData());
        QByteArray hardTarget;
        if (const char* hard = archive_entry_hardlink(entry)) {
            hardTarget = QFile::encodeName(root + QString::fromUtf8(hard));
            archive_entry_set_hardlink(entry, hardTarget.constData());
        }
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) return failure(errorOf(writer.get()));
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int read = ARCHIVE_OK;
        la_int64_t end = 0;
        while ((read = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
                return failure(errorOf(writer.get()));
            end = std::max(end, offset + la_int64_t(size));
        }
        if (read != ARCHIVE_EOF) return failure(errorOf(reader.get()));
        // Finishing would stretch the file to the stated size: a few bytes
        // could otherwise claim gigabytes.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) != end)
            return failure(QStringLiteral("压缩包里的“") + name + QStringLiteral("”数据不完整"));
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) return failure(errorOf(writer.get()));
    }
    if (status != ARCHIVE_EOF) return failure(errorOf(reader.get()));
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return failure(errorOf(writer.get()));
    return R::success({});
}
