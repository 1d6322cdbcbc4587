#include "challenge/SandboxLessonCatalog.h"

#include "challenge/LessonMaterial.h"

#include <QDir>

#include <utility>

namespace {

struct MaterialFile {
    QString path;
    QString content;
};

// Folders first, then files, each in the order given; the first error ends it.
LessonSetup materials(QStringList folders, QList<MaterialFile> files)
{
    return [folders = std::move(folders),
            files = std::move(files)](const QString& lessonFolder) -> std::optional<MaterialError> {
        for (const QString& folder : folders) {
            if (auto error = LessonMaterial::makeDirectory(lessonFolder + QLatin1Char('/') + folder)) return error;
        }
        for (const MaterialFile& file : files) {
            if (auto error = LessonMaterial::writeText(lessonFolder + QLatin1Char('/') + file.path, file.content))
                return error;
        }
        return std::nullopt;
    };
}

// Lesson 302: "01.txt" … "04.txt", numbered without the leading zero inside.
LessonSetup numberedFilesMaterial()
{
    return [](const QString& lessonFolder) -> std::optional<MaterialError> {
        for (const QString& folder : {QStringLiteral("素材"), QStringLiteral("完成区")}) {
            if (auto error = LessonMaterial::makeDirectory(lessonFolder + QLatin1Char('/') + folder)) return error;
        }
        for (int n = 1; n <= 4; ++n) {
            const QString path =
                lessonFolder + QStringLiteral("/素材/") + QStringLiteral("%1.txt").arg(n, 2, 10, QLatin1Char('0'));
            const QString content = QStringLiteral("第 ") + QString::number(n) + QStringLiteral(" 个文件。\n");
            if (auto error = LessonMaterial::writeText(path, content)) return error;
        }
        return std::nullopt;
    };
}

// Lesson 603: the learner pastes the real location of "目标区", which differs
// from machine to machine.
LessonSetup targetPathMaterial()
{
    return [](const QString& lessonFolder) -> std::optional<MaterialError> {
        const QString target = QDir::cleanPath(QDir(lessonFolder).absolutePath() + QStringLiteral("/目标区"));
        if (auto error = LessonMaterial::makeDirectory(target)) return error;
        return LessonMaterial::writeText(lessonFolder + QStringLiteral("/目标路径.txt"), target + QLatin1Char('\n'));
    };
}

Lesson automatic(int id, int number, const QString& folderName, const QString& title, const QString& goal,
                 const QString& steps, const QString& spokenGoal, const QString& spokenSteps, const QString& shortcut,
                 const QString& shortcutHint, LessonObservation observation, QList<LevelCheck> checks)
{
    Lesson lesson = SandboxLessonCatalog::manual(id, number, folderName, title, goal, steps, spokenGoal, spokenSteps,
                                                 shortcut, shortcutHint);
    lesson.verification = LessonVerification::automatic;
    lesson.observation = observation;
    lesson.checks = std::move(checks);
    return lesson;
}

LessonUnit fileBasics()
{
    LessonUnit unit{1,
                    QStringLiteral("文件基础"),
                    QStringLiteral("复制、移动、新建、重命名和撤销，先把访达里最常用的动作练熟。"),
                    {}};
    {
        Lesson lesson = automatic(
            101, 1, QStringLiteral("第01课 复制文件"), QStringLiteral("复制文件"),
            QStringLiteral("把「素材」里的报告复制一份到「完成区」，原文件保留。"),
            QStringLiteral("选中「素材」里的报告，按 Command + C 复制；打开「完成区」，按 Command + V 粘贴。"),
            QStringLiteral("把素材里的报告复制一份到完成区，原文件保留。"),
            QStringLiteral("选中素材里的报告，按 Command C 复制；打开完成区，按 Command V 粘贴。"),
            QStringLiteral("Command + C，再按 Command + V"), QStringLiteral("复制后要回到「完成区」再粘贴。"),
            LessonObservation::lessonFolder,
            {LevelCheck::fileExists(QStringLiteral("素材/报告.txt")),
             LevelCheck::fileExists(QStringLiteral("完成区/报告.txt"))});
        lesson.setup = materials({QStringLiteral("素材"), QStringLiteral("完成区")},
                                 {{QStringLiteral("素材/报告.txt"), QStringLiteral("这是本月的项目报告。\n")}});
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson =
            automatic(102, 2, QStringLiteral("第02课 移动文件"), QStringLiteral("移动文件"),
                      QStringLiteral("把「素材」里的清单移动到「完成区」。"),
                      QStringLiteral(
                          "选中「素材」里的清单，按 Command + C；打开「完成区」，按 Command + Option + V 粘贴并移动。"),
                      QStringLiteral("把素材里的清单移动到完成区。"),
                      QStringLiteral("选中素材里的清单，按 Command C；打开完成区，按 Command Option V 粘贴并移动。"),
                      QStringLiteral("Command + C，再按 Command + Option + V"),
                      QStringLiteral("粘贴时多按住 Option，文件会从原位置移走。"), LessonObservation::lessonFolder,
                      {LevelCheck::fileMoved(QStringLiteral("素材/清单.txt"), QStringLiteral("完成区/清单.txt"))});
        lesson.setup = materials({QStringLiteral("素材"), QStringLiteral("完成区")},
                                 {{QStringLiteral("素材/清单.txt"), QStringLiteral("待办：整理桌面。\n")}});
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson = automatic(103, 3, QStringLiteral("第03课 新建文件夹"), QStringLiteral("新建文件夹"),
                                  QStringLiteral("在本课文件夹里新建一个文件夹。"),
                                  QStringLiteral("在访达窗口里按 Command + Shift + N，输入文件夹名字，按 Return。"),
                                  QStringLiteral("在本课文件夹里新建一个文件夹。"),
                                  QStringLiteral("在访达窗口里按 Command Shift N，输入文件夹名字，按 Return。"),
                                  QStringLiteral("Command + Shift + N"),
                                  QStringLiteral("新文件夹建好后记得输入名字，再按 Return。"),
                                  LessonObservation::lessonFolder, {LevelCheck::newDirectoryInRoot()});
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson =
            automatic(104, 4, QStringLiteral("第04课 重命名文件"), QStringLiteral("重命名文件"),
                      QStringLiteral("把「草稿」重命名为「正式稿」。"),
                      QStringLiteral("选中「草稿」文件，按 Return 进入重命名，把名字改成「正式稿」，再按 Return。"),
                      QStringLiteral("把草稿重命名为正式稿。"),
                      QStringLiteral("选中草稿文件，按 Return 进入重命名，把名字改成正式稿，再按 Return。"),
                      QStringLiteral("Return"), QStringLiteral("单击文件选中后按 Return，不要双击打开。"),
                      LessonObservation::lessonFolder,
                      {LevelCheck::fileMoved(QStringLiteral("草稿.txt"), QStringLiteral("正式稿.txt"))});
        lesson.setup = materials({}, {{QStringLiteral("草稿.txt"), QStringLiteral("这里是一份还没定稿的内容。\n")}});
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson = automatic(
            105, 5, QStringLiteral("第05课 移到废纸篓"), QStringLiteral("移到废纸篓"),
            QStringLiteral("把「旧照片」移到废纸篓。"), QStringLiteral("选中「旧照片」文件，按 Command + Delete。"),
            QStringLiteral("把旧照片移到废纸篓。"), QStringLiteral("选中旧照片文件，按 Command Delete。"),
            QStringLiteral("Command + Delete"), QStringLiteral("不要用鼠标拖到废纸篓，试试这个组合键。"),
            LessonObservation::lessonFolder, {LevelCheck::fileMissing(QStringLiteral("旧照片.txt"))});
        lesson.setup = materials({}, {{QStringLiteral("旧照片.txt"), QStringLiteral("这张照片已经不需要了。\n")}});
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson = automatic(
            106, 6, QStringLiteral("第06课 撤销操作"), QStringLiteral("撤销操作"),
            QStringLiteral("先把「撤销练习」移到废纸篓，再用撤销把它找回来。"),
            QStringLiteral("选中「撤销练习」文件，按 Command + Delete；文件消失后，立刻按 Command + Z 撤销。"),
            QStringLiteral("先把撤销练习移到废纸篓，再用撤销把它找回来。"),
            QStringLiteral("选中撤销练习文件，按 Command Delete；文件消失后，立刻按 Command Z 撤销。"),
            QStringLiteral("Command + Z"), QStringLiteral("要等文件真的消失后再撤销，App 会记录这个变化。"),
            LessonObservation::lessonFolder, {LevelCheck::missingThenPresent(QStringLiteral("撤销练习.txt"))});
        lesson.setup =
            materials({}, {{QStringLiteral("撤销练习.txt"), QStringLiteral("别担心，这个文件可以找回来。\n")}});
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson =
            automatic(107, 7, QStringLiteral("单元1小测 文件整理"), QStringLiteral("单元小测：文件整理"),
                      QStringLiteral("复制报告到「完成区」，把清单移到「归档区」，再新建一个叫「待办」的文件夹。"),
                      QStringLiteral("用 Command + C、Command + V 复制报告；用 Command + C、Command + Option + V "
                                     "移动清单；按 Command + Shift + N 新建「待办」文件夹。"),
                      QStringLiteral("完成文件整理小测：复制报告，移动清单，再新建一个叫待办的文件夹。"),
                      QStringLiteral("用 Command C、Command V 复制报告；用 Command C、Command Option V 移动清单；按 "
                                     "Command Shift N 新建待办文件夹。"),
                      QStringLiteral("复制、移动、新建文件夹三组快捷键"),
                      QStringLiteral("按顺序做，三项都完成才算过关。"), LessonObservation::lessonFolder,
                      {LevelCheck::fileExists(QStringLiteral("素材/报告.txt")),
                       LevelCheck::fileExists(QStringLiteral("完成区/报告.txt")),
                       LevelCheck::fileMoved(QStringLiteral("素材/清单.txt"), QStringLiteral("归档区/清单.txt")),
                       LevelCheck::directoryExists(QStringLiteral("待办"))});
        lesson.setup = materials({QStringLiteral("素材"), QStringLiteral("完成区"), QStringLiteral("归档区")},
                                 {{QStringLiteral("素材/报告.txt"), QStringLiteral("小测报告。\n")},
                                  {QStringLiteral("素材/清单.txt"), QStringLiteral("小测清单。\n")}});
        unit.lessons.append(std::move(lesson));
    }
    return unit;
}

LessonUnit screenshotsAndRecording()
{
    LessonUnit unit{
        2, QStringLiteral("截图与录屏"), QStringLiteral("把整个屏幕、区域或窗口截下来，再试着录一小段屏幕视频。"), {}};
    {
        Lesson lesson =
            automatic(201, 1, QStringLiteral("第07课 整屏截图"), QStringLiteral("整屏截图"),
                      QStringLiteral("把整个屏幕截成一张图片，保存到桌面。"),
                      QStringLiteral("同时按 Command + Shift + 3。系统会把整屏截图保存到桌面。"),
                      QStringLiteral("把整个屏幕截成一张图片，保存到桌面。"),
                      QStringLiteral("同时按 Command Shift 3。系统会把整屏截图保存到桌面。"),
                      QStringLiteral("Command + Shift + 3"), QStringLiteral("截图会出现在桌面，不需要点击完成。"),
                      LessonObservation::desktopImage, {LevelCheck::newImageInRoot()});
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson =
            automatic(202, 2, QStringLiteral("第08课 区域截图"), QStringLiteral("区域截图"),
                      QStringLiteral("只截取屏幕上的一小块区域，保存到桌面。"),
                      QStringLiteral("同时按 Command + Shift + 4，拖动鼠标框选一块区域，松开鼠标即可截图。"),
                      QStringLiteral("只截取屏幕上的一小块区域，保存到桌面。"),
                      QStringLiteral("同时按 Command Shift 4，拖动鼠标框选一块区域，松开鼠标即可截图。"),
                      QStringLiteral("Command + Shift + 4"), QStringLiteral("按住鼠标拖动，选好范围后再松手。"),
                      LessonObservation::desktopImage, {LevelCheck::newImageInRoot()});
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson =
            automatic(203, 3, QStringLiteral("第09课 窗口截图"), QStringLiteral("窗口截图"),
                      QStringLiteral("单独截取一个窗口，保存到桌面。"),
                      QStringLiteral("按 Command + Shift + 4，再按一下空格键，鼠标会变成相机；移到目标窗口上单击。"),
                      QStringLiteral("单独截取一个窗口，保存到桌面。"),
                      QStringLiteral("按 Command Shift 4，再按一下空格键，鼠标会变成相机；移到目标窗口上单击。"),
                      QStringLiteral("Command + Shift + 4，然后按空格"),
                      QStringLiteral("先按截图组合键，再补一下空格，最后点目标窗口。"), LessonObservation::desktopImage,
                      {LevelCheck::newImageInRoot()});
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson = automatic(204, 4, QStringLiteral("第10课 屏幕录制"), QStringLiteral("屏幕录制"),
                                  QStringLiteral("录一小段屏幕视频，保存到桌面。"),
                                  QStringLiteral("按 Command + Shift + 5 "
                                                 "打开截屏工具栏，选「录制整个屏幕」或「录制所选部分」，点「录制」；录"
                                                 "几秒后点菜单栏的停止按钮，或按 Command + Control + Esc。"),
                                  QStringLiteral("录一小段屏幕视频，保存到桌面。"),
                                  QStringLiteral("按 Command Shift 5 "
                                                 "打开截屏工具栏，选录制整个屏幕或录制所选部分，点录制；录几秒后点菜单"
                                                 "栏的停止按钮，或按 Command Control Escape。"),
                                  QStringLiteral("Command + Shift + 5"),
                                  QStringLiteral("录制结束要主动停止，视频文件才会保存到桌面。"),
                                  LessonObservation::desktopVideo, {LevelCheck::newVideoInRoot()});
        unit.lessons.append(std::move(lesson));
    }
    return unit;
}

LessonUnit browsingAndSelection()
{
    LessonUnit unit{
        3, QStringLiteral("浏览与选择"), QStringLiteral("练会用组合选择、全选和不同视图快速整理文件。"), {}};
    {
        Lesson lesson = automatic(
            301, 1, QStringLiteral("单元3-01 多选文件"), QStringLiteral("多选不相邻文件"),
            QStringLiteral("把「报告」和「清单」一起移到「归档区」，照片留在原处。"),
            QStringLiteral("在「素材」里单击报告，按住 Command 再单击清单；按 Command + C，进入「归档区」后按 Command "
                           "+ Option + V。"),
            QStringLiteral("把报告和清单两个不相邻的文件一起移到归档区，照片留在原处。"),
            QStringLiteral("单击报告，按住 Command 再点清单；按 Command C，进入归档区后按 Command Option V。"),
            QStringLiteral("Command + 单击，再按 Command + C 和 Command + Option + V"),
            QStringLiteral("按住 Command 点选，可以同时选中不相邻的文件。"), LessonObservation::lessonFolder,
            {LevelCheck::fileMoved(QStringLiteral("素材/报告.txt"), QStringLiteral("归档区/报告.txt")),
             LevelCheck::fileMoved(QStringLiteral("素材/清单.txt"), QStringLiteral("归档区/清单.txt")),
             LevelCheck::fileExists(QStringLiteral("素材/照片.txt"))});
        lesson.setup = materials({QStringLiteral("素材"), QStringLiteral("归档区")},
                                 {{QStringLiteral("素材/报告.txt"), QStringLiteral("报告内容。\n")},
                                  {QStringLiteral("素材/清单.txt"), QStringLiteral("清单内容。\n")},
                                  {QStringLiteral("素材/照片.txt"), QStringLiteral("照片内容。\n")}});
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson = automatic(
            302, 2, QStringLiteral("单元3-02 连续多选"), QStringLiteral("连续多选"),
            QStringLiteral("把编号 02 到 03 的文件一起移到「完成区」，01 和 04 留在原处。"),
            QStringLiteral(
                "单击「02」，按住 Shift 再单击「03」；按 Command + C，进入「完成区」后按 Command + Option + V。"),
            QStringLiteral("把编号 02 到 03 的文件一起移到完成区，01 和 04 留在原处。"),
            QStringLiteral("单击 02，按住 Shift 再点 03；按 Command C，进入完成区后按 Command Option V。"),
            QStringLiteral("Shift + 单击，再按 Command + C 和 Command + Option + V"),
            QStringLiteral("按住 Shift 点选，可以一次选中连续的一段。"), LessonObservation::lessonFolder,
            {LevelCheck::fileMoved(QStringLiteral("素材/02.txt"), QStringLiteral("完成区/02.txt")),
             LevelCheck::fileMoved(QStringLiteral("素材/03.txt"), QStringLiteral("完成区/03.txt")),
             LevelCheck::fileExists(QStringLiteral("素材/01.txt")),
             LevelCheck::fileExists(QStringLiteral("素材/04.txt"))});
        lesson.setup = numberedFilesMaterial();
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson = automatic(
            303, 3, QStringLiteral("单元3-03 全选并复制"), QStringLiteral("全选并复制"),
            QStringLiteral("把「素材」里的三个文件全部复制到「副本区」，原文件保留。"),
            QStringLiteral("进入「素材」，按 Command + A 全选，按 Command + C；进入「副本区」按 Command + V。"),
            QStringLiteral("把素材里的三个文件全部复制到副本区，原文件保留。"),
            QStringLiteral("进入素材，按 Command A 全选，按 Command C；进入副本区按 Command V。"),
            QStringLiteral("Command + A，然后按 Command + C 和 Command + V"), QStringLiteral("先全选，再复制和粘贴。"),
            LessonObservation::lessonFolder,
            {LevelCheck::fileExists(QStringLiteral("素材/甲.txt")),
             LevelCheck::fileExists(QStringLiteral("素材/乙.txt")),
             LevelCheck::fileExists(QStringLiteral("素材/丙.txt")),
             LevelCheck::fileExists(QStringLiteral("副本区/甲.txt")),
             LevelCheck::fileExists(QStringLiteral("副本区/乙.txt")),
             LevelCheck::fileExists(QStringLiteral("副本区/丙.txt"))});
        lesson.setup = materials({QStringLiteral("素材"), QStringLiteral("副本区")},
                                 {{QStringLiteral("素材/甲.txt"), QStringLiteral("甲。\n")},
                                  {QStringLiteral("素材/乙.txt"), QStringLiteral("乙。\n")},
                                  {QStringLiteral("素材/丙.txt"), QStringLiteral("丙。\n")}});
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson = SandboxLessonCatalog::manual(
            304, 4, QStringLiteral("单元3-04 切换查看方式"), QStringLiteral("切换四种查看方式"),
            QStringLiteral("用键盘分别切换图标、列表、分栏和画廊四种查看方式。"),
            QStringLiteral(
                "在访达窗口里依次按 Command + 1、Command + 2、Command + 3、Command + 4，观察四种显示方式的变化。"),
            QStringLiteral("用键盘分别切换图标、列表、分栏和画廊四种查看方式。"),
            QStringLiteral("在访达窗口里依次按 Command 1、Command 2、Command 3、Command 4。"),
            QStringLiteral("Command + 1 / 2 / 3 / 4"), QStringLiteral("四种视图可以来回切换，不会改变文件内容。"));
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson = automatic(
            305, 5, QStringLiteral("单元3小测 选择与整理"), QStringLiteral("单元小测：选择与整理"),
            QStringLiteral("先全选「素材」，再取消选择「草稿」，只把报告和清单移到「完成区」。"),
            QStringLiteral("进入「素材」按 Command + A 全选；按住 Command 单击草稿取消选择；按 Command + "
                           "C，进入「完成区」按 Command + Option + V。"),
            QStringLiteral("先全选素材，再取消选择草稿，只把报告和清单移到完成区。"),
            QStringLiteral("进入素材按 Command A 全选；按住 Command 单击草稿取消选择；按 Command C，进入完成区按 "
                           "Command Option V。"),
            QStringLiteral("Command + A 加 Command + 单击，再移动文件"),
            QStringLiteral("全选之后再单独取消一个项目，是整理文件时很常用的组合。"), LessonObservation::lessonFolder,
            {LevelCheck::fileMoved(QStringLiteral("素材/报告.txt"), QStringLiteral("完成区/报告.txt")),
             LevelCheck::fileMoved(QStringLiteral("素材/清单.txt"), QStringLiteral("完成区/清单.txt")),
             LevelCheck::fileExists(QStringLiteral("素材/草稿.txt"))});
        lesson.setup = materials({QStringLiteral("素材"), QStringLiteral("完成区")},
                                 {{QStringLiteral("素材/报告.txt"), QStringLiteral("报告。\n")},
                                  {QStringLiteral("素材/清单.txt"), QStringLiteral("清单。\n")},
                                  {QStringLiteral("素材/草稿.txt"), QStringLiteral("草稿。\n")}});
        unit.lessons.append(std::move(lesson));
    }
    return unit;
}

LessonUnit windowsAndApps()
{
    LessonUnit unit{4,
                    QStringLiteral("窗口与应用"),
                    QStringLiteral("只用课程里的访达窗口和文本编辑文稿，练习切换、关闭、退出和调度中心。"),
                    {}};
    {
        Lesson lesson = SandboxLessonCatalog::manual(
            401, 1, QStringLiteral("单元4-01 切换App"), QStringLiteral("切换 App"),
            QStringLiteral("在访达和文本编辑之间来回切换。"),
            QStringLiteral("双击课程里的「切换练习.txt」，让文本编辑成为当前 App；按住 Command 再按 "
                           "Tab，选中访达后松开，再切回文本编辑。"),
            QStringLiteral("在访达和文本编辑之间来回切换。"),
            QStringLiteral(
                "双击切换练习文稿，让文本编辑成为当前 App；按住 Command 再按 Tab，选中访达后松开，再切回文本编辑。"),
            QStringLiteral("Command + Tab"), QStringLiteral("按住 Command 不放，连续按 Tab 可以选择更远的 App。"));
        lesson.setup =
            materials({}, {{QStringLiteral("切换练习.txt"),
                            QStringLiteral("这是切换练习文稿。\n让文本编辑保持在前台，然后用键盘切到访达。\n")}});
        lesson.workspace = LessonWorkspace{true, {}, {QStringLiteral("切换练习.txt")}};
        lesson.applicabilityNote = QStringLiteral("App 切换器按最近使用顺序排列，不一定按固定顺序显示。");
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson = SandboxLessonCatalog::manual(
            402, 2, QStringLiteral("单元4-02 切换窗口"), QStringLiteral("切换同一 App 的窗口"),
            QStringLiteral("打开两个访达窗口，在这两个窗口之间来回切换。"),
            QStringLiteral(
                "课程会打开「窗口 A」和「窗口 B」两个访达窗口；按 Command + 重音符键，在这两个窗口之间来回切换。"),
            QStringLiteral("打开两个访达窗口，在这两个窗口之间来回切换。"),
            QStringLiteral("课程会打开窗口 A 和窗口 B；按 Command 加重音符键，在这两个窗口之间来回切换。"),
            QStringLiteral("Command + `"), QStringLiteral("重音符键通常在数字 1 左边。"));
        lesson.setup = materials({QStringLiteral("窗口 A"), QStringLiteral("窗口 B")},
                                 {{QStringLiteral("窗口 A/说明.txt"), QStringLiteral("这是窗口 A。\n")},
                                  {QStringLiteral("窗口 B/说明.txt"), QStringLiteral("这是窗口 B。\n")}});
        lesson.workspace = LessonWorkspace{false, {QStringLiteral("窗口 A"), QStringLiteral("窗口 B")}, {}};
        lesson.applicabilityNote =
            QStringLiteral("这个快捷键切换的是同一 App 的窗口，不是标签页；标签页需要使用另外的快捷键。");
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson = SandboxLessonCatalog::manual(
            403, 3, QStringLiteral("单元4-03 关闭与退出"), QStringLiteral("关闭窗口还是退出 App"),
            QStringLiteral("先关闭文本编辑里的一个窗口，再完全退出文本编辑。"),
            QStringLiteral("课程会打开两份文稿；在「窗口练习 A」里按 Command + W，确认「窗口练习 B」还在；再看 "
                           "Dock，最后按 Command + Q 完全退出文本编辑。"),
            QStringLiteral("先关闭文本编辑里的一个窗口，再完全退出文本编辑。"),
            QStringLiteral("课程会打开两份文稿；在窗口练习 A 里按 Command W，确认窗口练习 B 还在；再看 Dock，最后按 "
                           "Command Q 完全退出文本编辑。"),
            QStringLiteral("Command + W；Command + Q"),
            QStringLiteral("关闭 A 后 B 还在，说明只是关闭窗口；再按退出组合键才会结束整个 App。"));
        lesson.setup =
            materials({}, {{QStringLiteral("窗口练习 A.txt"),
                            QStringLiteral("这是一号练习文稿。\n请用关闭窗口的快捷键关掉这个窗口。\n")},
                           {QStringLiteral("窗口练习 B.txt"),
                            QStringLiteral("这是二号练习文稿。\n请保留这个窗口，并观察文本编辑是否还在运行。\n")}});
        lesson.workspace =
            LessonWorkspace{false, {}, {QStringLiteral("窗口练习 A.txt"), QStringLiteral("窗口练习 B.txt")}};
        lesson.applicabilityNote = QStringLiteral(
            "关闭窗口不等于退出 App；关闭最后一个窗口后的行为因 App 而异，可以用 Dock 图标或 App 切换器判断。");
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson = SandboxLessonCatalog::manual(
            404, 4, QStringLiteral("单元4-04 调度中心"), QStringLiteral("调度中心和 App 窗口"),
            QStringLiteral("用调度中心同时查看访达和文本编辑窗口，再查看当前 App 的全部窗口。"),
            QStringLiteral("课程会打开访达和两份文本文稿；按 Control + 上箭头查看所有窗口，回到桌面后再按 Control + "
                           "下箭头查看文本编辑的全部窗口。"),
            QStringLiteral("用调度中心同时查看访达和文本编辑窗口，再查看当前 App 的全部窗口。"),
            QStringLiteral("课程会打开访达和两份文本文稿；按 Control 上箭头查看所有窗口，回到桌面后再按 Control "
                           "下箭头查看文本编辑的全部窗口。"),
            QStringLiteral("Control + 上箭头；Control + 下箭头"),
            QStringLiteral("上箭头看所有空间和窗口，下箭头只展开当前 App 的窗口。"));
        lesson.setup = materials({}, {{QStringLiteral("窗口练习 A.txt"), QStringLiteral("调度中心练习文稿 A。\n")},
                                      {QStringLiteral("窗口练习 B.txt"), QStringLiteral("调度中心练习文稿 B。\n")}});
        lesson.workspace =
            LessonWorkspace{true, {}, {QStringLiteral("窗口练习 A.txt"), QStringLiteral("窗口练习 B.txt")}};
        lesson.applicabilityNote =
            QStringLiteral("调度中心快捷键可以在系统设置里被修改或关闭；如果按键没有反应，先检查键盘设置。");
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson = SandboxLessonCatalog::manual(
            405, 5, QStringLiteral("单元4小测 键盘管理窗口"), QStringLiteral("单元小测：键盘管理窗口"),
            QStringLiteral("只靠键盘切换 App、切换窗口、查看调度中心，并关闭一个窗口。"),
            QStringLiteral("课程会打开两个访达窗口和两份文本文稿；依次用 Command + Tab、Command + `、Control + "
                           "上箭头，最后用 Command + W 关闭其中一个窗口。"),
            QStringLiteral("只靠键盘切换 App、切换窗口、查看调度中心，并关闭一个窗口。"),
            QStringLiteral("课程会打开两个访达窗口和两份文本文稿；依次用 Command Tab、Command 重音符键、Control "
                           "上箭头，最后用 Command W 关闭其中一个窗口。"),
            QStringLiteral("Command + Tab / ` / W；Control + 上箭头"),
            QStringLiteral("按顺序完成四步，确认每个动作都由键盘完成。"));
        lesson.setup = materials({QStringLiteral("窗口 A"), QStringLiteral("窗口 B")},
                                 {{QStringLiteral("窗口 A/说明.txt"), QStringLiteral("窗口 A 练习资料。\n")},
                                  {QStringLiteral("窗口 B/说明.txt"), QStringLiteral("窗口 B 练习资料。\n")},
                                  {QStringLiteral("窗口练习 A.txt"), QStringLiteral("小测文稿 A。\n")},
                                  {QStringLiteral("窗口练习 B.txt"), QStringLiteral("小测文稿 B。\n")}});
        lesson.workspace = LessonWorkspace{false,
                                           {QStringLiteral("窗口 A"), QStringLiteral("窗口 B")},
                                           {QStringLiteral("窗口练习 A.txt"), QStringLiteral("窗口练习 B.txt")}};
        lesson.applicabilityNote = QStringLiteral("本课材料全部来自课程文件夹，不需要打开其他 App。");
        unit.lessons.append(std::move(lesson));
    }
    return unit;
}

LessonUnit textEditing()
{
    LessonUnit unit{
        5, QStringLiteral("文本编辑"), QStringLiteral("用键盘快速移动光标、选择文字、复制内容和查找替换。"), {}};
    {
        Lesson lesson = automatic(
            501, 1, QStringLiteral("单元5-01 移动到行首"), QStringLiteral("移动到行首和行尾"),
            QStringLiteral("在「原始内容」前面输入「完成：」，保存文件。"),
            QStringLiteral(
                "用文本编辑打开「编辑练习.txt」；按 Command + 左箭头到行首，输入「完成：」，按 Command + S 保存。"),
            QStringLiteral("在原始内容前面输入完成两个字和一个冒号，保存文件。"),
            QStringLiteral("用文本编辑打开编辑练习；按 Command 左箭头到行首，输入完成和冒号，按 Command S 保存。"),
            QStringLiteral("Command + 左箭头；Command + 右箭头"), QStringLiteral("左箭头到行首，右箭头到行尾。"),
            LessonObservation::lessonFolder,
            {LevelCheck::fileContentContains(QStringLiteral("编辑练习.txt"), QStringLiteral("完成：原始内容"))});
        lesson.setup = materials(
            {}, {{QStringLiteral("编辑练习.txt"), QStringLiteral("请在下面这一行的开头输入「完成：」\n原始内容\n")}});
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson = automatic(
            502, 2, QStringLiteral("单元5-02 按词删除"), QStringLiteral("按词移动和删除"),
            QStringLiteral("删除「要删除的句子。」并保留另一句，保存文件。"),
            QStringLiteral("把光标放到「要」字前面，连续按 Option + Delete 删除这个句子，然后按 Command + S 保存。"),
            QStringLiteral("删除要删除的句子，并保留另一句，保存文件。"),
            QStringLiteral("把光标放到要字前面，连续按 Option Delete 删除这个句子，然后按 Command S 保存。"),
            QStringLiteral("Option + Delete"), QStringLiteral("Option + Delete 一次删除一个词，比逐字删除快。"),
            LessonObservation::lessonFolder,
            {LevelCheck::fileContentExcludes(QStringLiteral("编辑练习.txt"), QStringLiteral("要删除")),
             LevelCheck::fileContentContains(QStringLiteral("编辑练习.txt"), QStringLiteral("需要保留的句子"))});
        lesson.setup =
            materials({}, {{QStringLiteral("编辑练习.txt"), QStringLiteral("要删除的句子。需要保留的句子。\n")}});
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson = automatic(
            503, 3, QStringLiteral("单元5-03 选中整行"), QStringLiteral("快速选中整行"),
            QStringLiteral("把第一行改成「第一行：已完成」，第二行保持不变。"),
            QStringLiteral("光标放到第一行，按 Command + 左箭头到行首；按 Shift + Command + "
                           "右箭头选中整行；输入新内容并按 Command + S 保存。"),
            QStringLiteral("把第一行改成第一行已完成，第二行保持不变。"),
            QStringLiteral(
                "光标放到第一行，按 Command 左箭头到行首；按 Shift Command 右箭头选中整行；输入新内容并保存。"),
            QStringLiteral("Shift + Command + 左箭头 / 右箭头"),
            QStringLiteral("先到行首，再按带有空格的左右箭头选中整行。"), LessonObservation::lessonFolder,
            {LevelCheck::fileContentContains(QStringLiteral("编辑练习.txt"), QStringLiteral("第一行：已完成")),
             LevelCheck::fileContentExcludes(QStringLiteral("编辑练习.txt"), QStringLiteral("需要替换")),
             LevelCheck::fileContentContains(QStringLiteral("编辑练习.txt"), QStringLiteral("第二行：保留"))});
        lesson.setup =
            materials({}, {{QStringLiteral("编辑练习.txt"), QStringLiteral("第一行：需要替换\n第二行：保留\n")}});
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson = automatic(
            504, 4, QStringLiteral("单元5-04 复制整行"), QStringLiteral("复制一行到文末"),
            QStringLiteral("把「复制这一行」复制到文件末尾，保存文件。"),
            QStringLiteral("选中第一行，按 Command + C；按 Command + 下箭头到文档末尾，按 Return 换行，再按 Command + "
                           "V 粘贴并保存。"),
            QStringLiteral("把复制这一行复制到文件末尾，保存文件。"),
            QStringLiteral(
                "选中第一行，按 Command C；按 Command 下箭头到文档末尾，按 Return 换行，再按 Command V 粘贴并保存。"),
            QStringLiteral("Command + C；Command + 下箭头；Command + V"),
            QStringLiteral("先用 Command + 下箭头跳到文档末尾，再粘贴。"), LessonObservation::lessonFolder,
            {LevelCheck::fileContentOccurrenceAtLeast(QStringLiteral("编辑练习.txt"), QStringLiteral("复制这一行"), 2),
             LevelCheck::fileContentContains(QStringLiteral("编辑练习.txt"), QStringLiteral("保留这一行"))});
        lesson.setup = materials({}, {{QStringLiteral("编辑练习.txt"), QStringLiteral("复制这一行\n保留这一行\n")}});
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson = automatic(
            505, 5, QStringLiteral("单元5小测 整理文稿"), QStringLiteral("单元小测：整理文稿"),
            QStringLiteral("把「待替换」改成「已替换」，删除「待删除」整行，保留「保留行」，保存文件。"),
            QStringLiteral("按 Command + F 查找「待替换」，选中后输入「已替换」；再查找「待删除」，选中整行删除；按 "
                           "Command + S 保存。"),
            QStringLiteral("把待替换改成已替换，删除待删除整行，保留保留行，保存文件。"),
            QStringLiteral("按 Command F 查找待替换，改成已替换；再查找待删除，选中整行删除；按 Command S 保存。"),
            QStringLiteral("Command + F；Command + S"), QStringLiteral("先查找定位，再编辑内容，三项条件都要满足。"),
            LessonObservation::lessonFolder,
            {LevelCheck::fileContentContains(QStringLiteral("编辑练习.txt"), QStringLiteral("已替换")),
             LevelCheck::fileContentExcludes(QStringLiteral("编辑练习.txt"), QStringLiteral("待替换")),
             LevelCheck::fileContentContains(QStringLiteral("编辑练习.txt"), QStringLiteral("保留行")),
             LevelCheck::fileContentExcludes(QStringLiteral("编辑练习.txt"), QStringLiteral("待删除"))});
        lesson.setup = materials({}, {{QStringLiteral("编辑练习.txt"), QStringLiteral("待替换\n保留行\n待删除\n")}});
        unit.lessons.append(std::move(lesson));
    }
    return unit;
}

LessonUnit searchAndSystem()
{
    LessonUnit unit{6,
                    QStringLiteral("搜索与系统"),
                    QStringLiteral("用聚焦搜索找 App 和文件，前往指定文件夹，并插入表情符号。"),
                    {}};
    {
        Lesson lesson = SandboxLessonCatalog::manual(
            601, 1, QStringLiteral("单元6-01 聚焦搜索App"), QStringLiteral("聚焦搜索 App"),
            QStringLiteral("打开聚焦搜索，搜索并打开一个 App。"),
            QStringLiteral("按 Command + 空格打开聚焦搜索，输入 App 名称，选中后按 Return 打开。"),
            QStringLiteral("打开聚焦搜索，搜索并打开一个 App。"),
            QStringLiteral("按 Command 空格打开聚焦搜索，输入 App 名称，选中后按 Return 打开。"),
            QStringLiteral("Command + 空格"),
            QStringLiteral("如果这里的快捷键被输入法占用，可以在系统设置里查看键盘快捷键。"));
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson = SandboxLessonCatalog::manual(
            602, 2, QStringLiteral("单元6-02 在访达搜索"), QStringLiteral("在访达中搜索文件"),
            QStringLiteral("在访达窗口里搜索一个文件名，并打开搜索结果。"),
            QStringLiteral(
                "切换到访达，按 Option + Command + 空格开始搜索；输入本课文件夹里的文件名，选中后按 Return。"),
            QStringLiteral("在访达窗口里搜索一个文件名，并打开搜索结果。"),
            QStringLiteral("切换到访达，按 Option Command 空格开始搜索；输入本课文件夹里的文件名，选中后按 Return。"),
            QStringLiteral("Option + Command + 空格"), QStringLiteral("如果访达没有响应，先点一下访达窗口再试。"));
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson =
            automatic(603, 3, QStringLiteral("单元6-03 前往文件夹"), QStringLiteral("前往指定文件夹"),
                      QStringLiteral("用「前往文件夹」打开「目标区」，在里面新建名叫「已到达」的文件夹。"),
                      QStringLiteral("打开「目标路径.txt」复制地址；回到访达按 Command + Shift + G，粘贴地址并按 "
                                     "Return；再按 Command + Shift + N 新建「已到达」。"),
                      QStringLiteral("用前往文件夹打开目标区，在里面新建名叫已到达的文件夹。"),
                      QStringLiteral("打开目标路径文件复制地址；回到访达按 Command Shift G，粘贴地址并按 Return；再按 "
                                     "Command Shift N 新建已到达。"),
                      QStringLiteral("Command + Shift + G；Command + Shift + N"),
                      QStringLiteral("先把地址复制下来，再用前往文件夹粘贴，避免手输路径。"),
                      LessonObservation::lessonFolder, {LevelCheck::directoryExists(QStringLiteral("目标区/已到达"))});
        lesson.setup = targetPathMaterial();
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson = automatic(
            604, 4, QStringLiteral("单元6-04 插入表情"), QStringLiteral("插入表情符号"),
            QStringLiteral("在「表情练习.txt」里插入笑脸表情 😀，保存文件。"),
            QStringLiteral("打开「表情练习.txt」，把光标放到冒号后面；按 Control + Command + 空格打开表情与符号，选择 "
                           "😀 后插入并保存。"),
            QStringLiteral("在表情练习文件里插入笑脸表情，保存文件。"),
            QStringLiteral(
                "打开表情练习文件，把光标放到冒号后面；按 Control Command 空格打开表情与符号，选择笑脸后插入并保存。"),
            QStringLiteral("Control + Command + 空格"), QStringLiteral("也可以在表情面板里搜索 smile 再选择笑脸。"),
            LessonObservation::lessonFolder,
            {LevelCheck::fileContentContains(QStringLiteral("表情练习.txt"), QStringLiteral("😀"))});
        lesson.setup = materials({}, {{QStringLiteral("表情练习.txt"), QStringLiteral("在这里插入一个笑脸表情：\n")}});
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson = SandboxLessonCatalog::manual(
            605, 5, QStringLiteral("单元6小测 搜索与记录"), QStringLiteral("单元小测：搜索与记录"),
            QStringLiteral("用聚焦搜索打开备忘录，并新建一条记录。"),
            QStringLiteral(
                "按 Command + 空格搜索「备忘录」；打开后按 Command + N 新建记录，输入任意内容并确认已完成。"),
            QStringLiteral("用聚焦搜索打开备忘录，并新建一条记录。"),
            QStringLiteral("按 Command 空格搜索备忘录；打开后按 Command N 新建记录，输入任意内容并确认完成。"),
            QStringLiteral("Command + 空格；Command + N"), QStringLiteral("这条流程把搜索和常用操作连起来练习。"));
        unit.lessons.append(std::move(lesson));
    }
    return unit;
}

LessonUnit commonApps()
{
    LessonUnit unit{
        7, QStringLiteral("常用 App"), QStringLiteral("把通用快捷键迁移到 Safari、备忘录和预览等日常 App。"), {}};
    {
        Lesson lesson = SandboxLessonCatalog::manual(
            701, 1, QStringLiteral("单元7-01 Safari标签页"), QStringLiteral("Safari 标签页三连"),
            QStringLiteral("在 Safari 中新建一个标签页，关闭它，再把关闭的标签页找回来。"),
            QStringLiteral(
                "按 Command + T 新建标签页；按 Command + W 关闭；再按 Command + Shift + T 恢复最近关闭的标签页。"),
            QStringLiteral("在 Safari 中新建一个标签页，关闭它，再把关闭的标签页找回来。"),
            QStringLiteral("按 Command T 新建标签页；按 Command W 关闭；再按 Command Shift T 恢复最近关闭的标签页。"),
            QStringLiteral("Command + T / W / Shift + T"),
            QStringLiteral("恢复关闭标签页在 Safari 和多数浏览器里都能用。"));
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson = SandboxLessonCatalog::manual(
            702, 2, QStringLiteral("单元7-02 Safari地址查找"), QStringLiteral("Safari 地址栏与页内查找"),
            QStringLiteral("跳到 Safari 地址栏搜索内容，再在当前网页里查找文字。"),
            QStringLiteral("按 Command + L 到地址栏，输入内容并按 Return；打开网页后按 Command + F 查找文字，按 "
                           "Command + G 跳到下一处。"),
            QStringLiteral("跳到 Safari 地址栏搜索内容，再在当前网页里查找文字。"),
            QStringLiteral("按 Command L 到地址栏，输入内容并按 Return；打开网页后按 Command F 查找文字，按 Command G "
                           "跳到下一处。"),
            QStringLiteral("Command + L / F / G"), QStringLiteral("L 是地址栏，F 是页内查找，G 是跳到下一个结果。"));
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson = SandboxLessonCatalog::manual(
            703, 3, QStringLiteral("单元7-03 备忘录快速记录"), QStringLiteral("备忘录快速记录"),
            QStringLiteral("在备忘录里新建一条记录，并给其中一句话加粗。"),
            QStringLiteral("切换到备忘录，按 Command + N 新建记录，输入一句话；选中文字后按 Command + B 加粗。"),
            QStringLiteral("在备忘录里新建一条记录，并给其中一句话加粗。"),
            QStringLiteral("切换到备忘录，按 Command N 新建记录，输入一句话；选中文字后按 Command B 加粗。"),
            QStringLiteral("Command + N；Command + B"), QStringLiteral("先输入文字，再选中需要加粗的部分。"));
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson = SandboxLessonCatalog::manual(
            704, 4, QStringLiteral("单元7-04 预览缩放翻页"), QStringLiteral("预览：缩放、翻页与全屏"),
            QStringLiteral("在预览里缩放文稿、翻页，并进入全屏阅读。"),
            QStringLiteral(
                "打开一份多页文稿；按 Command + 加号或减号缩放，用方向键翻页；按 Control + Command + F 进入全屏。"),
            QStringLiteral("在预览里缩放文稿、翻页，并进入全屏阅读。"),
            QStringLiteral(
                "打开一份多页文稿；按 Command 加号或减号缩放，用方向键翻页；按 Control Command F 进入全屏。"),
            QStringLiteral("Command + 加号 / 减号；Control + Command + F"),
            QStringLiteral("如果键盘没有独立加号键，可以按 Shift + 等号。"));
        unit.lessons.append(std::move(lesson));
    }
    {
        Lesson lesson = SandboxLessonCatalog::manual(
            705, 5, QStringLiteral("单元7小测 浏览器到备忘录"), QStringLiteral("单元小测：浏览器到备忘录"),
            QStringLiteral("从 Safari 查找内容，再把一条简短记录写进备忘录。"),
            QStringLiteral("在 Safari 用 Command + T 新建标签页；用 Command + L 搜索内容；用 Command + C "
                           "复制一段文字；切到备忘录用 Command + N 新建记录并粘贴。"),
            QStringLiteral("从 Safari 查找内容，再把一条简短记录写进备忘录。"),
            QStringLiteral("在 Safari 用 Command T 新建标签页；用 Command L 搜索内容；用 Command C "
                           "复制一段文字；切到备忘录用 Command N 新建记录并粘贴。"),
            QStringLiteral("Command + T / L / C / N / V"), QStringLiteral("这是一条从浏览器到备忘录的完整工作流。"));
        unit.lessons.append(std::move(lesson));
    }
    return unit;
}

} // namespace

namespace SandboxLessonCatalog {

Lesson manual(int id, int number, const QString& folderName, const QString& title, const QString& goal,
              const QString& steps, const QString& spokenGoal, const QString& spokenSteps, const QString& shortcut,
              const QString& shortcutHint)
{
    Lesson lesson;
    lesson.id = id;
    lesson.number = number;
    lesson.folderName = folderName;
    lesson.title = title;
    lesson.goal = goal;
    lesson.steps = steps;
    lesson.spokenGoal = spokenGoal;
    lesson.spokenSteps = spokenSteps;
    lesson.shortcut = shortcut;
    lesson.shortcutHint = shortcutHint;
    lesson.verification = LessonVerification::manual;
    lesson.workspace = LessonWorkspace::lessonFolder();
    lesson.observation = LessonObservation::lessonFolder;
    lesson.setup = [](const QString&) -> std::optional<MaterialError> { return std::nullopt; };
    return lesson;
}

const QList<LessonUnit>& allUnits()
{
    static const QList<LessonUnit> units = {fileBasics(),
                                            screenshotsAndRecording(),
                                            browsingAndSelection(),
                                            windowsAndApps(),
                                            textEditing(),
                                            searchAndSystem(),
                                            commonApps()};
    return units;
}

const QList<Lesson>& allLessons()
{
    static const QList<Lesson> lessons = [] {
        QList<Lesson> all;
        for (const LessonUnit& unit : allUnits())
            all.append(unit.lessons);
        return all;
    }();
    return lessons;
}

const Lesson* lesson(int id)
{
    for (const Lesson& l : allLessons()) {
        if (l.id == id) return &l;
    }
    return nullptr;
}

QStringList folderNames()
{
    QStringList names;
    for (const Lesson& l : allLessons())
        names.append(l.folderName);
    return names;
}

} // namespace SandboxLessonCatalog
