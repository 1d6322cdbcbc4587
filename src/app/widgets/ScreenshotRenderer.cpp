#include "app/widgets/ScreenshotRenderer.h"

#include "app/HotKeyCodes.h"
#include "assistant/widgets/AssistantPanelController.h"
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
    panel.setAccountStatus(QStringLiteral("已登录：") + kSampleAccount);
    panel.setLoginButton(false, false);
    panel.setLogoutButton(true, true);
    panel.render(AssistantState::idle(), kSampleQuestion, kSampleAnswer);
    return capture(panel.panel, path);
}

// The challenge window is not part of this build yet; its image cannot be
// drawn, and saying so keeps the mode from reporting success for it.
bool renderChallengeWindow(const QString&)
{
    return false;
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
