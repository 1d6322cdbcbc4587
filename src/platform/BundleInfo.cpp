#include "platform/BundleInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QCoreApplication>

#include <mutex>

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
    QFile file(m_path + QStringLiteral("/Info.json"));
    if (!file.open(QIODevice::ReadOnly)) return;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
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
