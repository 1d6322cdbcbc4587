#include "ui/TitlebarPin.h"

#include "platform/Settings.h"
#include "ui/WindowPinPreference.h"
#include "ui/WindowStyle.h"

#include <QBoxLayout>
#include <QToolButton>

namespace TitlebarPin {

QToolButton* makeButton(QWidget* parent, std::function<void()> action)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("pinButton"));
    button->setCheckable(true);
    button->setAutoRaise(true); // borderless until hovered
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAccessibleName(QStringLiteral("窗口置顶"));
    button->setFocusPolicy(Qt::NoFocus);
    // The preference decides the state; a click only asks for the change.
    QObject::connect(button, &QToolButton::clicked, button, [button, action = std::move(action)] {
        button->setChecked(!button->isChecked());
        if (action) action();
    });
    return button;
}

QToolButton* makePreferenceButton(QWidget* topBar, const std::shared_ptr<Settings>& settings)
{
    const std::weak_ptr<Settings> weakSettings = settings;
    QToolButton* button = makeButton(topBar, [weakSettings] {
        if (const auto s = weakSettings.lock()) WindowPinPreference::setPinned(*s, !WindowPinPreference::isPinned(*s));
    });
    install(button, topBar);
    return button;
}

void install(QToolButton* button, QWidget* topBar)
{
    auto* container = new QWidget(topBar);
    container->setObjectName(QStringLiteral("pinAccessory"));
    container->setFixedSize(32, 28);
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(4, 2, 4, 2);
    button->setParent(container);
    button->setFixedSize(24, 24);
    button->setIconSize(QSize(16, 16));
    layout->addWidget(button, 0, Qt::AlignCenter);
    auto* barLayout = qobject_cast<QBoxLayout*>(topBar->layout());
    if (!barLayout) barLayout = new QHBoxLayout(topBar);
    barLayout->addStretch(1);
    barLayout->addWidget(container);
}

void update(QToolButton* button, bool pinned)
{
    button->setChecked(pinned);
    button->setIcon(
        pinned ? WindowStyle::symbol(QStringLiteral("pin.fill"), WindowStyle::color(WindowStyle::Color::accent))
               : WindowStyle::symbol(QStringLiteral("pin"), WindowStyle::color(WindowStyle::Color::secondaryLabel)));
    button->setToolTip(pinned ? QStringLiteral("窗口一直显示在最前面（点一下取消置顶）")
                              : QStringLiteral("窗口没有置顶（点一下让它一直显示在最前面）"));
}

void apply(QWidget* window, QToolButton* button, bool pinned)
{
    if (pinned) {
        WindowStyle::setWindowLevel(window, WindowPinPreference::pinnedLevel,
                                    WindowPinPreference::pinnedCollectionBehavior);
    } else {
        WindowStyle::setWindowLevel(window, WindowPinPreference::normalLevel,
                                    WindowPinPreference::normalCollectionBehavior);
    }
    update(button, pinned);
}

QWidget* makeTopBar(QWidget* window)
{
    auto* bar = new QWidget(window);
    bar->setObjectName(QStringLiteral("titlebarAccessoryBar"));
    bar->setFixedHeight(28);
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, QColor(0xec, 0xec, 0xee));
    bar->setPalette(palette);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 6, 0);
    layout->setSpacing(0);
    return bar;
}

WindowFrame layOutWindow(QWidget* window, int contentSpacing)
{
    // Closing hides the window; the program keeps running in the tray.
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    WindowStyle::applyBaseFont(window);

    auto* root = new QVBoxLayout(window);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    QWidget* topBar = makeTopBar(window);
    root->addWidget(topBar);

    auto* content = new QWidget(window);
    content->setObjectName(QStringLiteral("contentView"));
    root->addWidget(content, 1);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(18, 18, 18, 18);
    stack->setSpacing(contentSpacing);
    return {topBar, stack};
}

} // namespace TitlebarPin
