#pragma once

#include <QString>

// A practice file or folder that could not be made.
struct MaterialError {
    enum class Kind { createDirectory, writeFile };

    Kind kind = Kind::createDirectory;
    QString path;
    QString detail; // the system's reason

    QString description() const
    {
        const QString what =
            kind == Kind::createDirectory ? QStringLiteral("无法创建文件夹 ") : QStringLiteral("无法写入文件 ");
        return what + path + (detail.isEmpty() ? QString() : QStringLiteral("：") + detail);
    }
};
