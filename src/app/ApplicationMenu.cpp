#include "app/ApplicationMenu.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMetaMethod>
#include <QWidget>

namespace {

ApplicationMenu* g_installed = nullptr;

const char* const kCommandProperty = "voxbeeEditCommand";

} // namespace

void ApplicationMenu::install()
{
    // A main menu that already exists is left alone.
    if (g_installed) return;
    g_installed = new ApplicationMenu();
    // Lives as long as the application object.
    g_installed->setParent(QCoreApplication::instance());
}

ApplicationMenu* ApplicationMenu::current()
{
    return g_installed;
}

ApplicationMenu::ApplicationMenu()
{

    QMenu* app = addMenu(QStringLiteral("柚柚"));
    connect(addItem(app, QStringLiteral("关于柚柚"), {}), &QAction::triggered, this, [] {
        QMessageBox::about(nullptr, QStringLiteral("关于柚柚"),
                           QStringLiteral("柚柚 ") + QStringLiteral(VOXBEE_VERSION) +
                               QStringLiteral("\n帮助 Mac 新手学会键盘快捷键的语音助手。"));
    });
    app->addSeparator();
    connect(addItem(app, QStringLiteral("隐藏柚柚"), QKeySequence(Qt::CTRL | Qt::Key_H)), &QAction::triggered, this,
            [this] { hideApplication(); });
    connect(addItem(app, QStringLiteral("隐藏其他"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_H)), &QAction::triggered,
            this, [this] {
                if (onHideOthers) onHideOthers();
            });
    connect(addItem(app, QStringLiteral("全部显示"), {}), &QAction::triggered, this, [this] { unhideAll(); });
    app->addSeparator();
    connect(addItem(app, QStringLiteral("退出柚柚"), QKeySequence(Qt::CTRL | Qt::Key_Q)), &QAction::triggered, this,
            [] { QCoreApplication::quit(); });

    QMenu* edit = addMenu(QStringLiteral("编辑"));
    addEditItem(edit, QStringLiteral("撤销"), QKeySequence(Qt::CTRL | Qt::Key_Z), "undo");
    addEditItem(edit, QStringLiteral("重做"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), "redo");
    edit->addSeparator();
    addEditItem(edit, QStringLiteral("剪切"), QKeySequence(Qt::CTRL | Qt::Key_X), "cut");
    addEditItem(edit, QStringLiteral("复制"), QKeySequence(Qt::CTRL | Qt::Key_C), "copy");
    addEditItem(edit, QStringLiteral("粘贴"), QKeySequence(Qt::CTRL | Qt::Key_V), "paste");
    addEditItem(edit, QStringLiteral("全选"), QKeySequence(Qt::CTRL | Qt::Key_A), "selectAll");

    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible()) attachTo(window);
    qApp->installEventFilter(this);
}

bool ApplicationMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow()) attachTo(widget);
    }
    return false;
}

void ApplicationMenu::attachTo(QWidget* window)
{
    // Menus and tool tips are transient; they have shortcuts of their own.
    const Qt::WindowType type = window->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) return;
    const QList<QAction*> present = window->actions();
    for (QAction* action : std::as_const(m_actions))
        if (!present.contains(action)) window->addAction(action);
}

ApplicationMenu::~ApplicationMenu()
{
    if (g_installed == this) g_installed = nullptr;
    qDeleteAll(m_menus);
}

QMenu* ApplicationMenu::addMenu(const QString& title)
{
    auto* menu = new QMenu(title);
    m_menus << menu;
    return menu;
}

QAction* ApplicationMenu::addItem(QMenu* menu, const QString& title, const QKeySequence& shortcut)
{
    auto* action = new QAction(title, menu);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::ApplicationShortcut);
    menu->addAction(action);
    m_actions << action;
    return action;
}

QAction* ApplicationMenu::addEditItem(QMenu* menu, const QString& title, const QKeySequence& shortcut,
                                      const char* command)
{
    QAction* action = addItem(menu, title, shortcut);
    action->setProperty(kCommandProperty, QString::fromLatin1(command));
    connect(action, &QAction::triggered, this, [command] { sendToFocusedWidget(QString::fromLatin1(command)); });
    return action;
}

QMenu* ApplicationMenu::menu(const QString& title) const
{
    for (QMenu* menu : m_menus)
        if (menu->title() == title) return menu;
    return nullptr;
}

QAction* ApplicationMenu::item(const QString& menuTitle, const QString& itemTitle) const
{
    QMenu* owner = menu(menuTitle);
    if (!owner) return nullptr;
    for (QAction* action : owner->actions())
        if (!action->isSeparator() && action->text() == itemTitle) return action;
    return nullptr;
}

QString ApplicationMenu::command(const QAction* action)
{
    return action ? action->property(kCommandProperty).toString() : QString();
}

bool ApplicationMenu::sendToFocusedWidget(const QString& command)
{
    const QByteArray signature = command.toLatin1() + "()";
    for (QObject* receiver = QApplication::focusWidget(); receiver; receiver = receiver->parent()) {
        const QMetaObject* meta = receiver->metaObject();
        const int index = meta->indexOfMethod(signature.constData());
        if (index < 0 || meta->method(index).methodType() != QMetaMethod::Slot) continue;
        return meta->method(index).invoke(receiver, Qt::DirectConnection);
    }
    return false;
}

void ApplicationMenu::hideApplication()
{
    m_hiddenWindows.clear();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->windowType() == Qt::Popup) continue;
        m_hiddenWindows << window;
        window->hide();
    }
}

void ApplicationMenu::unhideAll()
{
    for (const QPointer<QWidget>& window : std::as_const(m_hiddenWindows))
        if (window) window->show();
    m_hiddenWindows.clear();
    if (onShowOthers) onShowOthers();
}
