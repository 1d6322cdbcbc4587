#include "challenge/LessonSimulation.h"

#include "challenge/LessonMaterial.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace LessonSimulation {
namespace {

QString at(const QString& folder, const QString& relative)
{
    return folder + QLatin1Char('/') + relative;
}

bool copy(const QString& folder, const QString& from, const QString& to)
{
    return QFile::copy(at(folder, from), at(folder, to));
}

bool move(const QString& folder, const QString& from, const QString& to)
{
    return QDir().rename(at(folder, from), at(folder, to));
}

bool write(const QString& path, const QString& text)
{
    return !LessonMaterial::writeText(path, text);
}

bool append(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QString content = QString::fromUtf8(file.readAll());
    file.close();
    return write(path, content + text);
}

Phase inLesson(std::function<bool(const QString&)> action)
{
    return [action = std::move(action)](const QString& lesson, const QString&) { return action(lesson); };
}

// A new file where the lesson watches the Desktop.
Phase newDesktopFile(const QString& name)
{
    return [name](const QString&, const QString& observed) { return write(at(observed, name), QString()); };
}

} // namespace

QList<Phase> correctAction(int lessonID)
{
    switch (lessonID) {
    case 101:
        return {inLesson([](const QString& f) {
            return copy(f, QStringLiteral("素材/报告.txt"), QStringLiteral("完成区/报告.txt"));
        })};
    case 102:
        return {inLesson([](const QString& f) {
            return move(f, QStringLiteral("素材/清单.txt"), QStringLiteral("完成区/清单.txt"));
        })};
    case 103:
        return {inLesson([](const QString& f) { return QDir().mkdir(at(f, QStringLiteral("未命名文件夹"))); })};
    case 104:
        return {inLesson(
            [](const QString& f) { return move(f, QStringLiteral("草稿.txt"), QStringLiteral("正式稿.txt")); })};
    case 105:
        return {inLesson([](const QString& f) { return QFile::remove(at(f, QStringLiteral("旧照片.txt"))); })};
    case 106: {
        // Moved away, then back, as the Trash and its undo would.
        auto kept = std::make_shared<QByteArray>();
        return {inLesson([kept](const QString& f) {
                    QFile file(at(f, QStringLiteral("撤销练习.txt")));
                    if (!file.open(QIODevice::ReadOnly)) return false;
                    *kept = file.readAll();
                    file.close();
                    return file.remove();
                }),
                inLesson([kept](const QString& f) {
                    QFile file(at(f, QStringLiteral("撤销练习.txt")));
                    return file.open(QIODevice::WriteOnly) && file.write(*kept) == kept->size();
                })};
    }
    case 107:
        return {inLesson([](const QString& f) {
            return copy(f, QStringLiteral("素材/报告.txt"), QStringLiteral("完成区/报告.txt")) &&
                   move(f, QStringLiteral("素材/清单.txt"), QStringLiteral("归档区/清单.txt")) &&
                   QDir().mkdir(at(f, QStringLiteral("待办")));
        })};
    case 201:
        return {newDesktopFile(QStringLiteral("屏幕快照 整屏.png"))};
    case 202:
        return {newDesktopFile(QStringLiteral("屏幕快照 区域.jpg"))};
    case 203:
        return {newDesktopFile(QStringLiteral("屏幕快照 窗口.PNG"))};
    case 204:
        return {newDesktopFile(QStringLiteral("屏幕录制.mov"))};
    case 301:
        return {inLesson([](const QString& f) {
            return move(f, QStringLiteral("素材/报告.txt"), QStringLiteral("归档区/报告.txt")) &&
                   move(f, QStringLiteral("素材/清单.txt"), QStringLiteral("归档区/清单.txt"));
        })};
    case 302:
        return {inLesson([](const QString& f) {
            return move(f, QStringLiteral("素材/02.txt"), QStringLiteral("完成区/02.txt")) &&
                   move(f, QStringLiteral("素材/03.txt"), QStringLiteral("完成区/03.txt"));
        })};
    case 303:
        return {inLesson([](const QString& f) {
            return copy(f, QStringLiteral("素材/甲.txt"), QStringLiteral("副本区/甲.txt")) &&
                   copy(f, QStringLiteral("素材/乙.txt"), QStringLiteral("副本区/乙.txt")) &&
                   copy(f, QStringLiteral("素材/丙.txt"), QStringLiteral("副本区/丙.txt"));
        })};
    case 305:
        return {inLesson([](const QString& f) {
            return move(f, QStringLiteral("素材/报告.txt"), QStringLiteral("完成区/报告.txt")) &&
                   move(f, QStringLiteral("素材/清单.txt"), QStringLiteral("完成区/清单.txt"));
        })};
    case 501:
        return {inLesson([](const QString& f) {
            return write(at(f, QStringLiteral("编辑练习.txt")),
                         QStringLiteral("请在下面这一行的开头输入「完成：」\n完成：原始内容\n"));
        })};
    case 502:
        return {inLesson([](const QString& f) {
            return write(at(f, QStringLiteral("编辑练习.txt")), QStringLiteral("需要保留的句子。\n"));
        })};
    case 503:
        return {inLesson([](const QString& f) {
            return write(at(f, QStringLiteral("编辑练习.txt")), QStringLiteral("第一行：已完成\n第二行：保留\n"));
        })};
    case 504:
        return {inLesson([](const QString& f) {
            return append(at(f, QStringLiteral("编辑练习.txt")), QStringLiteral("复制这一行\n"));
        })};
    case 505:
        return {inLesson([](const QString& f) {
            return write(at(f, QStringLiteral("编辑练习.txt")), QStringLiteral("已替换\n保留行\n"));
        })};
    case 603:
        // Go where the instructions point, as "前往文件夹" would.
        return {inLesson([](const QString& f) {
            QFile file(at(f, QStringLiteral("目标路径.txt")));
            if (!file.open(QIODevice::ReadOnly)) return false;
            const QString target = QString::fromUtf8(file.readAll()).trimmed();
            return QFileInfo(target).isDir() && QDir().mkdir(at(target, QStringLiteral("已到达")));
        })};
    case 604:
        return {inLesson(
            [](const QString& f) { return append(at(f, QStringLiteral("表情练习.txt")), QStringLiteral("😀\n")); })};
    default:
        return {};
    }
}

} // namespace LessonSimulation
