#include "releases/ReleaseCatalog.h"

#include "service/ServerLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUrl>

std::optional<QString> ReleaseCatalog::archivePath(const QString& name) const
{
    if (m_folder.isEmpty() || name.isEmpty() || name.size() > 200) return std::nullopt;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.startsWith(QLatin1Char('.')) ||
        name == QLatin1String("latest.json")) {
        return std::nullopt;
    }
    const QFileInfo folder(m_folder);
    const QFileInfo file(QDir(m_folder).filePath(name));
    if (!file.isFile() || !file.isReadable()) return std::nullopt;
    // A link that leads out of the folder is not published.
    const QString canonicalFolder = folder.canonicalFilePath();
    if (canonicalFolder.isEmpty() || !file.canonicalFilePath().startsWith(canonicalFolder + QLatin1Char('/'))) {
        return std::nullopt;
    }
    return file.canonicalFilePath();
}

std::optional<QString> ReleaseCatalog::sha256Of(const QString& path)
{
    const QFileInfo info(path);
    if (m_cache.path == path && m_cache.size == info.size() && m_cache.modified == info.lastModified()) {
        return m_cache.sha256;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return std::nullopt;
    m_cache = Digest{path, info.size(), info.lastModified(), QString::fromLatin1(hash.result().toHex())};
    return m_cache.sha256;
}

Result<QJsonObject, ReleaseCatalog::Problem> ReleaseCatalog::latest()
{
    using R = Result<QJsonObject, Problem>;
    if (m_folder.isEmpty()) return R::failure(Problem::noRelease);
    QFile recordFile(QDir(m_folder).filePath(QStringLiteral("latest.json")));
    if (!recordFile.exists()) return R::failure(Problem::noRelease);
    if (!recordFile.open(QIODevice::ReadOnly) || recordFile.size() > 64 * 1024) {
        return R::failure(Problem::invalidRecord);
    }
    const QJsonObject record = QJsonDocument::fromJson(recordFile.readAll()).object();
    const QString version = record.value(QStringLiteral("version")).toString().trimmed();
    if (version.isEmpty()) return R::failure(Problem::invalidRecord);

    QJsonObject out{{QStringLiteral("version"), version}};
    if (record.value(QStringLiteral("builtAt")).isString()) {
        out.insert(QStringLiteral("builtAt"), record.value(QStringLiteral("builtAt")));
    }
    const QString archive = record.value(QStringLiteral("archive")).toString();
    if (archive.isEmpty()) {
        // Hosted elsewhere: the record must be complete on its own.
        const QString downloadPath = record.value(QStringLiteral("downloadPath")).toString();
        const QString sha256 = record.value(QStringLiteral("sha256")).toString();
        const qint64 bytes = record.value(QStringLiteral("bytes")).toInteger(0);
        if (downloadPath.isEmpty() || sha256.size() != 64 || bytes < 1) return R::failure(Problem::invalidRecord);
        out.insert(QStringLiteral("downloadPath"), downloadPath);
        out.insert(QStringLiteral("sha256"), sha256.toLower());
        out.insert(QStringLiteral("bytes"), bytes);
        return R::success(out);
    }

    const auto path = archivePath(archive);
    if (!path) return R::failure(Problem::invalidRecord);
    const qint64 size = QFileInfo(*path).size();
    const auto sha256 = sha256Of(*path);
    if (!sha256 || size < 1) return R::failure(Problem::invalidRecord);
    // A record that disagrees with its file would make every client download
    // the archive only to refuse it; better to publish nothing.
    const QJsonValue givenBytes = record.value(QStringLiteral("bytes"));
    const QJsonValue givenSha = record.value(QStringLiteral("sha256"));
    if ((!givenBytes.isUndefined() && givenBytes.toInteger(-1) != size) ||
        (!givenSha.isUndefined() && givenSha.toString().toLower() != *sha256)) {
        return R::failure(Problem::archiveMismatch);
    }
    out.insert(QStringLiteral("downloadPath"),
               QString(QString::fromLatin1(kDownloadPrefix) + QString::fromUtf8(QUrl::toPercentEncoding(archive))));
    out.insert(QStringLiteral("sha256"), *sha256);
    out.insert(QStringLiteral("bytes"), size);
    return R::success(out);
}
