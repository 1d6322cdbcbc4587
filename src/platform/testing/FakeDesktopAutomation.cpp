#include "platform/testing/FakeDesktopAutomation.h"

#include <QDir>
#include <QFileInfo>

Result<qint64, QString> FakeDesktopAutomation::revealFolder(const QString& folder, std::optional<qint64> reuseWindowID)
{
    if (failReveal) return Result<qint64, QString>::failure(QStringLiteral("文件管理器没有响应"));
    if (reuseWindowID && openWindows.contains(*reuseWindowID)) {
        openWindows[*reuseWindowID] = folder;
        return Result<qint64, QString>::success(*reuseWindowID);
    }
    const qint64 id = m_nextID++;
    openWindows.insert(id, folder);
    return Result<qint64, QString>::success(id);
}

Result<qint64, QString> FakeDesktopAutomation::openFolderWindow(const QString& folder)
{
    if (failNewWindow) return Result<qint64, QString>::failure(QStringLiteral("文件管理器没有响应"));
    const qint64 id = m_nextID++;
    openWindows.insert(id, folder);
    return Result<qint64, QString>::success(id);
}

bool FakeDesktopAutomation::openFolderWithDefaultHandler(const QString& folder)
{
    if (failDefaultHandler) return false;
    defaultHandlerFolders.append(folder);
    return true;
}

Result<Unit, QString> FakeDesktopAutomation::closeFolderWindows(const QList<qint64>& windowIDs)
{
    if (failClose) return Result<Unit, QString>::failure(QStringLiteral("关闭失败"));
    for (qint64 id : windowIDs) {
        if (openWindows.remove(id)) closedWindows.append(id);
    }
    return Result<Unit, QString>::success({});
}

Result<Unit, QString> FakeDesktopAutomation::openTextDocument(const QString& path)
{
    if (failOpenDocument) return Result<Unit, QString>::failure(QStringLiteral("编辑器启动失败"));
    openDocuments.append(path);
    return Result<Unit, QString>::success({});
}

Result<Unit, QString> FakeDesktopAutomation::closeTextDocuments(const QStringList& paths)
{
    closeDocumentRequests = paths;
    if (failClose) return Result<Unit, QString>::failure(QStringLiteral("关闭失败"));
    for (auto it = openDocuments.begin(); it != openDocuments.end();) {
        if (paths.contains(*it)) {
            closedDocuments.append(*it);
            it = openDocuments.erase(it);
        } else {
            ++it;
        }
    }
    return Result<Unit, QString>::success({});
}

Result<Unit, QString> FakeDesktopAutomation::moveToTrash(const QString& path)
{
    if (trashRefuses.contains(path)) return Result<Unit, QString>::failure(QStringLiteral("废纸篓拒绝了这个项目"));
    const QFileInfo info(path);
    if (!info.exists()) return Result<Unit, QString>::failure(QStringLiteral("项目不存在"));
    bool moved = false;
    if (!trashFolder.isEmpty()) {
        QDir().mkpath(trashFolder);
        moved = QDir().rename(path, trashFolder + QLatin1Char('/') + info.fileName() + QLatin1Char('.') +
                                        QString::number(trashed.size()));
    } else {
        moved = info.isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
    }
    if (!moved) return Result<Unit, QString>::failure(QStringLiteral("无法移动"));
    trashed.append(path);
    return Result<Unit, QString>::success({});
}
