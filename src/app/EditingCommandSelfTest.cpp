#include "app/EditingCommandSelfTest.h"

#include "app/ApplicationMenu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <memory>

namespace EditingCommandSelfTest {

namespace {

const QString kFailure = QStringLiteral("编辑命令自检失败：");
const QString kPasteText = QStringLiteral("柚柚粘贴自检");

struct EditItem {
    QString title;
    QKeySequence shortcut;
};

const QList<EditItem>& editItems()
{
    static const QList<EditItem> items{
        {QStringLiteral("撤销"), QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {QStringLiteral("重做"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
        {QStringLiteral("剪切"), QKeySequence(Qt::CTRL | Qt::Key_X)},
        {QStringLiteral("复制"), QKeySequence(Qt::CTRL | Qt::Key_C)},
        {QStringLiteral("粘贴"), QKeySequence(Qt::CTRL | Qt::Key_V)},
        {QStringLiteral("全选"), QKeySequence(Qt::CTRL | Qt::Key_A)},
    };
    return items;
}

void say(const QString& line)
{
    std::puts(line.toUtf8().constData());
}

std::unique_ptr<QMimeData> copyOf(const QMimeData* source)
{
    auto copy = std::make_unique<QMimeData>();
    if (!source) return copy;
    for (const QString& format : source->formats())
        copy->setData(format, source->data(format));
    return copy;
}

void waitFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Shows a window with an empty field, focuses it and presses Ctrl+V on it
// after 0.2 seconds, as the keyboard would. Empty on success.
QString pasteIntoField()
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("编辑命令自检"));
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    layout->addWidget(field);
    window.resize(320, 60);
    window.show();
    window.activateWindow();
    field->setFocus();
    waitFor(200);

    QWindow* handle = window.windowHandle();
    if (!handle) return kFailure + QStringLiteral("无法创建粘贴按键事件");
    QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
    QCoreApplication::sendEvent(handle, &press);
    QCoreApplication::sendEvent(handle, &release);
    QCoreApplication::processEvents();

    const bool pasted = field->text() == kPasteText;
    window.close();
    if (!pasted) return kFailure + QStringLiteral("Command + V 没有粘贴到输入框");
    return {};
}

} // namespace

QString checkMenu(const ApplicationMenu* menu)
{
    QMenu* edit = menu ? menu->menu(QStringLiteral("编辑")) : nullptr;
    if (!edit) return kFailure + QStringLiteral("主菜单里没有编辑菜单");
    for (const EditItem& expected : editItems()) {
        const QAction* action = menu->item(QStringLiteral("编辑"), expected.title);
        const bool wired = action && action->shortcut() == expected.shortcut &&
                           action->shortcutContext() == Qt::ApplicationShortcut &&
                           !ApplicationMenu::command(action).isEmpty();
        if (!wired) return kFailure + expected.title + QStringLiteral("没有接回系统响应链");
    }
    return {};
}

int run(const QStringList&)
{
    // Like the running program: closing this test's window must not end it early.
    QApplication::setQuitOnLastWindowClosed(false);
    ApplicationMenu::install();

    QString failure = checkMenu(ApplicationMenu::current());
    if (failure.isEmpty()) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        std::unique_ptr<QMimeData> saved = copyOf(clipboard->mimeData());
        clipboard->setText(kPasteText);
        failure = pasteIntoField();
        // The clipboard takes ownership of the restored data.
        clipboard->setMimeData(saved.release());
    }

    if (!failure.isEmpty()) {
        say(failure);
        return 1;
    }
    say(QStringLiteral("编辑命令自检通过（撤销、重做、剪切、复制、粘贴、全选）"));
    return 0;
}

} // namespace EditingCommandSelfTest
