#include "app/ScreenshotRenderer.h"

#include "assistant/widgets/AssistantPanelController.h"
#include "challenge/SandboxLessonCatalog.h"
#include "challenge/widgets/ChallengePanelController.h"
#include "core/HotKeyCodes.h"
#include "platform/testing/MemorySettings.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLayout>
#include <QStyleFactory>
#include <QTextStream>
#include <QWidget>

namespace ScreenshotRenderer {

namespace {

const QString kSampleQuestion = QStringLiteral("访达里怎么快速重命名文件？");
const QString kSampleAnswer =
    QStringLiteral("在访达里给文件改名，最快的是用键盘：\n\n"
                   "1. 单击选中要改名的文件。\n"
                   "2. 按一下 Return（回车）键，文件名会变成可以编辑的样子。\n"
                   "3. 输入新名字，再按 Return 确认；想放弃就按 Escape。\n\n"
                   "要一次改好几个文件，先用 Command 加单击把它们都选上，再按住 Control 点按其中一个，"
                   "选“重新命名”，按提示批量修改就行。");
const QString kSampleAccount = QStringLiteral("xiaoyou@example.com");

bool renderMainWindow(const QString& path)
{
    // Its own defaults in memory: a screenshot never reads or writes the user's.
    AssistantPanelController panel(std::make_shared<MemorySettings>());
    panel.setHotKeyLabel(HotKeyCodes::label(HotKeyCodes::defaultKeyCode, HotKeyCodes::defaultModifiers));
    panel.setAccountStatus(QStringLiteral("已登录：") + kSampleAccount, AccountStatusTone::signedIn, kSampleAccount);
    panel.setLoginButton(false, false);
    panel.setLogoutButton(true, true);
    panel.render(AssistantState::idle(), kSampleQuestion, kSampleAnswer);
    return capture(panel.panel, path);
}

const QString kChallengeHint = QStringLiteral("按「开始这一课」布置练习文件夹，然后照着做法操作。");

// The built-in lessons with the first three of unit 1 learned and the first
// also passed in challenge mode; the fourth is selected in learning mode.
ChallengePanelState sampleChallengeState()
{
    const QSet<int> learned{101, 102, 103};
    const QSet<int> challenged{101};
    const QList<LessonUnit>& units = SandboxLessonCatalog::allUnits();
    ChallengePanelState state;
    for (const LessonUnit& unit : units) {
        ChallengeUnitItem item;
        item.title = QStringLiteral("单元 %1  %2").arg(unit.id).arg(unit.title);
        int done = 0;
        for (const Lesson& lesson : unit.lessons) {
            const QString marks = QString(learned.contains(lesson.id) ? QStringLiteral("✓") : QString()) +
                                  (challenged.contains(lesson.id) ? QStringLiteral("★") : QString());
            if (!marks.isEmpty()) ++done;
            item.lessons.append({QStringLiteral("%1.%2  %3").arg(unit.id).arg(lesson.number).arg(lesson.title) +
                                 (marks.isEmpty() ? QString() : QStringLiteral("  ") + marks)});
        }
        item.detail = QStringLiteral("%1/%2").arg(done).arg(unit.lessons.size());
        state.units.append(item);
    }
    const int total = int(SandboxLessonCatalog::allLessons().size());
    state.progressText =
        QStringLiteral("学会 %1/%3 · 挑战 %2/%3").arg(learned.size()).arg(challenged.size()).arg(total);

    state.selectedUnitIndex = 0;
    state.selectedLessonIndex = 3;
    const LessonUnit& unit = units[state.selectedUnitIndex];
    const Lesson& lesson = unit.lessons[state.selectedLessonIndex];
    state.mode = ChallengeMode::learn;
    state.taskTitle = QStringLiteral("单元 %1 · 第 %2 课：%3").arg(unit.id).arg(lesson.number).arg(lesson.title);
    state.taskText = QStringLiteral("目标：") + lesson.goal;
    if (lesson.applicabilityNote) state.applicabilityText = QStringLiteral("适用范围：") + *lesson.applicabilityNote;
    state.stepsText = QStringLiteral("做法：") + lesson.steps;
    state.statusText = kChallengeHint;
    state.completionNote = lesson.judgementNote();
    state.startButtonTitle = QStringLiteral("开始这一课");
    state.hintButtonTitle = QStringLiteral("再看做法");
    state.nextButtonTitle = QStringLiteral("下一课");
    return state;
}

bool renderChallengeWindow(const QString& path)
{
    // The pin preference in memory too: nothing of the user's is touched.
    ChallengePanelController window(std::make_shared<MemorySettings>());
    window.update(sampleChallengeState());
    return capture(window.panel, path);
}

} // namespace

bool capture(QWidget* window, const QString& path, qreal scale)
{
    // Lay the window out as if shown, without putting it on any screen.
    window->setAttribute(Qt::WA_DontShowOnScreen, true);
    window->show();
    if (window->layout()) window->layout()->activate();
    // Let deferred layout work (scroll ranges, text layout) settle first.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const int width = int(window->width() * scale);
    const int height = int(window->height() * scale);
    if (width <= 0 || height <= 0) return false;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(window->palette().color(QPalette::Window));
    window->render(&image);
    window->hide();
    return image.save(path, "PNG");
}

int run(const QStringList& arguments)
{
    QTextStream out(stdout);
    const int switchIndex = arguments.indexOf(QStringLiteral("--render-screenshots"));
    if (switchIndex < 0 || switchIndex + 1 >= arguments.size()) {
        out << QStringLiteral("用法：Voxbee --render-screenshots <输出目录>") << '\n';
        return 2;
    }
    const QString directory = arguments.at(switchIndex + 1);
    if (!QDir().mkpath(directory)) {
        out << QStringLiteral("截图失败：无法创建输出目录 ") << directory << '\n';
        return 1;
    }
    const QDir dir(directory);
    // The platform plugin without a desktop falls back to an old-fashioned
    // style; draw with the one a Linux desktop gives the program.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);

    const bool mainWritten = renderMainWindow(dir.filePath(QStringLiteral("main-window.png")));
    if (!mainWritten) out << QStringLiteral("截图失败：主窗口") << '\n';

    if (!renderChallengeWindow(dir.filePath(QStringLiteral("challenge-window.png")))) {
        out << QStringLiteral("截图失败：闯关窗口") << '\n';
        return 1;
    }
    if (!mainWritten) return 1;
    out << QStringLiteral("截图完成：") << directory << '\n';
    return 0;
}

} // namespace ScreenshotRenderer
