#include "challenge/Lesson.h"

std::optional<QString> Lesson::judgementNote() const
{
    if (isManual()) {
        return QStringLiteral(
            "本课涉及窗口、App 或系统界面，App 无法可靠判断你是否完成。请照着步骤练一遍，确认后点「完成本课」。");
    }
    switch (observation) {
    case LessonObservation::desktopImage:
        return QStringLiteral("本课只检查桌面是否新增了截图文件，不会区分整屏、区域或窗口截图。请按题目要求练习，过关状"
                              "态只作为学习记录。");
    case LessonObservation::desktopVideo:
        return QStringLiteral(
            "本课只检查桌面是否新增了录屏文件，不会区分录制范围或录制方式。请按题目要求练习，过关状态只作为学习记录。");
    case LessonObservation::lessonFolder:
        break;
    }
    return std::nullopt;
}
