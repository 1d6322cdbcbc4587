#include "challenge/LessonMaterial.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace LessonMaterial {

std::optional<MaterialError> makeDirectory(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir()) return std::nullopt;
    if (info.exists())
        return MaterialError{MaterialError::Kind::createDirectory, path, QStringLiteral("同名文件已存在")};
    if (!QDir().mkpath(path))
        return MaterialError{MaterialError::Kind::createDirectory, path, QStringLiteral("没有写入权限或磁盘不可写")};
    return std::nullopt;
}

std::optional<MaterialError> writeText(const QString& path, const QString& text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return MaterialError{MaterialError::Kind::writeFile, path, file.errorString()};
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return MaterialError{MaterialError::Kind::writeFile, path, reason};
    }
    if (!file.commit()) return MaterialError{MaterialError::Kind::writeFile, path, file.errorString()};
    return std::nullopt;
}

} // namespace LessonMaterial
