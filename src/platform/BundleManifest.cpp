#include "platform/BundleManifest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace BundleManifest {

Result<QByteArray, QString> build(const QString& bundlePath)
{
    using R = Result<QByteArray, QString>;
    const QDir root(bundlePath);
    if (!QFileInfo(bundlePath).isDir()) return R::failure(QStringLiteral("找不到 App 文件夹"));

    std::vector<std::pair<QByteArray, QString>> files; // relative path (UTF-8), absolute path
    QDirIterator it(bundlePath, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = root.relativeFilePath(path);
        if (info.isSymLink()) return R::failure(QStringLiteral("App 里包含链接：") + relative);
        if (info.isDir()) continue;
        if (!info.isFile()) return R::failure(QStringLiteral("App 里包含特殊文件：") + relative);
        if (relative.contains(QLatin1Char('\n')) || relative.contains(QLatin1Char('\\')))
            return R::failure(QStringLiteral("App 里的文件名不合规：") + relative);
        if (relative == signatureFile) continue;
        files.emplace_back(relative.toUtf8(), path);
    }
    std::sort(files.begin(), files.end());

    QByteArray manifest;
    for (const auto& [relative, path] : files) {
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
            return R::failure(QStringLiteral("无法读取文件：") + QString::fromUtf8(relative));
        manifest += hash.result().toHex() + "  " + relative + '\n';
    }
    return R::success(manifest);
}

} // namespace BundleManifest
