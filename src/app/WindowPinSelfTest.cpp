#include "app/WindowPinSelfTest.h"

#include "assistant/widgets/AssistantPanelController.h"
#include "challenge/widgets/ChallengePanelController.h"
#include "platform/linux/QtSettings.h"
#include "ui/WindowPinPreference.h"
#include "ui/WindowStyle.h"

#include <QTextStream>
#include <QToolButton>

#include <optional>

namespace WindowPinSelfTest {

namespace {

const QString kFailure = QStringLiteral("窗口置顶自检失败：");

bool floats(const QWidget* window)
{
    return WindowStyle::windowLevel(window) == WindowPinPreference::pinnedLevel &&
           window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

} // namespace

QString check(Settings& settings, const QList<PinnableWindow>& windows)
{
    for (const PinnableWindow& w : windows) {
        const bool installed = w.pinButton && w.pinButton->window() == w.window && !w.pinButton->icon().isNull();
        if (!installed) return kFailure + w.name + QStringLiteral("没有找到图钉按钮");
    }
    WindowPinPreference::setPinned(settings, true);
    for (const PinnableWindow& w : windows) {
        if (!floats(w.window)) return kFailure + QStringLiteral("开启置顶后") + w.name + QStringLiteral("不是浮动层");
    }
    WindowPinPreference::setPinned(settings, false);
    for (const PinnableWindow& w : windows) {
        if (WindowStyle::windowLevel(w.window) == WindowPinPreference::pinnedLevel)
            return kFailure + QStringLiteral("关闭置顶后") + w.name + QStringLiteral("仍是浮动层");
    }
    return {};
}

int run(const QStringList&)
{
    auto settings = std::make_shared<QtSettings>();
    const bool wasStored = WindowPinPreference::isStored(*settings);
    const bool previous = WindowPinPreference::isPinned(*settings);

    QString failure;
    {
        AssistantPanelController mainWindow(settings);
        ChallengePanelController challengeWindow(settings);
        const QList<PinnableWindow> windows{
            {QStringLiteral("主窗口"), mainWindow.panel, mainWindow.pinButton()},
            {QStringLiteral("闯关窗口"), challengeWindow.panel, challengeWindow.pinButton()}};
        failure = check(*settings, windows);
    }

    if (wasStored) {
        settings->setBool(WindowPinPreference::key, previous);
    } else {
        settings->remove(WindowPinPreference::key);
    }
    settings->sync();

    QTextStream out(stdout);
    if (!failure.isEmpty()) {
        out << failure << '\n';
        return 1;
    }
    out << QStringLiteral("窗口置顶自检通过（默认置顶，可随时关闭）") << '\n';
    return 0;
}

} // namespace WindowPinSelfTest
