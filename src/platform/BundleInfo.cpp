#include "platform/BundleInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<QString> BundleInfo::string(const QString& key) const
{
    const QJsonValue v = keys().value(key);
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

QString BundleInfo::resourcesPath() const
{
    const QString path = bundlePath();
    return path.isEmpty() ? QString() : path + QStringLiteral("/Resources");
}

FileBundleInfo::FileBundleInfo(QString bundlePath) : m_path(std::move(bundlePath))
{
    if (m_path.isEmpty()) return;
    // A bundle from an archive is read before its signature is checked: a
    // FIFO or device named Info.json must not block or flood the reader, so
    // the file is opened without waiting and only a small regular file is read.
    const QByteArray path = QFile::encodeName(m_path + QStringLiteral("/Info.json"));
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    QFile file;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > maximumInfoSize ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(maximumInfoSize));
    if (doc.isObject()) m_keys = doc.object();
}

QString FileBundleInfo::locateFromExecutable(const QString& applicationDirPath)
{
    if (applicationDirPath.isEmpty()) return {};
    const QDir binDir(applicationDirPath);
    const QString candidate = QFileInfo(binDir.absoluteFilePath(QStringLiteral(".."))).canonicalFilePath();
    if (candidate.isEmpty()) return {};
    if (!QFileInfo::exists(candidate + QStringLiteral("/Info.json"))) return {};
    return candidate;
}

namespace {
std::mutex g_mainMutex;
std::shared_ptr<const BundleInfo> g_main;
} // namespace

const BundleInfo& BundleInfo::main()
{
    std::lock_guard lock(g_mainMutex);
    if (!g_main) {
        const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
        g_main = std::make_shared<FileBundleInfo>(FileBundleInfo::locateFromExecutable(dir));
    }
    return *g_main;
}

void BundleInfo::setMainForTesting(std::shared_ptr<const BundleInfo> info)
{
    std::lock_guard lock(g_mainMutex);
    g_main = std::move(info);
}
