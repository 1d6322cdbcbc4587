#include "platform/linux/SecretFileStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QJsonObject loadItems(const QString& path, int* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.exists() ? EACCES : ENOENT;
        return {};
    }
    *error = 0;
    // An unreadable file holds nothing usable; the next save replaces it.
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

SecretFileStore::SecretFileStore(QString folder) : m_folder(std::move(folder)) {}

QString SecretFileStore::fileFor(const QString& service) const
{
    // A bundle identifier could hold any character; keep it one file name.
    return m_folder + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(service)) +
           QStringLiteral(".secrets");
}

int SecretFileStore::prepareFolder() const
{
    const QByteArray path = QFile::encodeName(m_folder);
    QDir().mkpath(QFileInfo(m_folder).absolutePath());
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return errno;
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) return errno;
    // Never follow a link or use a folder someone else owns.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return EPERM;
    if ((info.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0) return errno;
    return 0;
}

int SecretFileStore::writeItems(const QString& service, const QJsonObject& items) const
{
    if (const int error = prepareFolder()) return error;
    const QString target = fileFor(service);
    const QByteArray temporary = QFile::encodeName(target + QStringLiteral(".new"));
    const QByteArray content = QJsonDocument(items).toJson(QJsonDocument::Compact);
    ::unlink(temporary.constData());
    // Created owner-only from the first byte; never readable by others.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    int error = 0;
    if (::fchmod(fd, 0600) != 0) error = errno;
    qsizetype written = 0;
    while (!error && written < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + written, size_t(content.size() - written));
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
        } else {
            written += n;
        }
    }
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0) error = errno;
    if (error) ::unlink(temporary.constData());
    return error;
}

SecretStore::Outcome SecretFileStore::read(const QString& service, const QString& account)
{
    std::lock_guard lock(m_mutex);
    int error = 0;
    const QJsonObject items = loadItems(fileFor(service), &error);
    if (error == ENOENT) return {Status::notFound, 0, {}};
    if (error) return {Status::failed, error, {}};
    const QJsonValue value = items.value(account);
    if (!value.isString()) return {Status::notFound, 0, {}};
    return {Status::ok, 0, QByteArray::fromBase64(value.toString().toLatin1())};
}

SecretStore::Outcome SecretFileStore::save(const QString& service, const QString& account, const QByteArray& value)
{
    std::lock_guard lock(m_mutex);
    int error = 0;
    QJsonObject items = loadItems(fileFor(service), &error);
    items.insert(account, QString::fromLatin1(value.toBase64()));
    if (const int failure = writeItems(service, items)) return {Status::failed, failure, {}};
    return {};
}

SecretStore::Outcome SecretFileStore::remove(const QString& service, const QString& account)
{
    std::lock_guard lock(m_mutex);
    int error = 0;
    QJsonObject items = loadItems(fileFor(service), &error);
    if (error || !items.contains(account)) return {};
    items.remove(account);
    if (items.isEmpty()) {
        QFile::remove(fileFor(service));
        return {};
    }
    if (const int failure = writeItems(service, items)) return {Status::failed, failure, {}};
    return {};
}
