#include "app/ApplicationMenu.h"
#include "app/EditingCommandSelfTest.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

struct Item {
    const char* title; // "—" for a separator
    QKeySequence shortcut;
};

QList<std::pair<QString, QKeySequence>> itemsOf(QMenu* menu)
{
    QList<std::pair<QString, QKeySequence>> items;
    for (QAction* action : menu->actions())
        items << std::pair{action->isSeparator() ? QStringLiteral("—") : action->text(), action->shortcut()};
    return items;
}

TEST(ApplicationMenuTest, MenusItemsAndShortcutsInOrder)
{
    ApplicationMenu::install();
    ApplicationMenu* menu = ApplicationMenu::current();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->menus().size(), 2);
    EXPECT_EQ(menu->menus()[0]->title(), QStringLiteral("柚柚"));
    EXPECT_EQ(menu->menus()[1]->title(), QStringLiteral("编辑"));

    const QList<std::pair<QString, QKeySequence>> app{
        {QStringLiteral("关于柚柚"), {}},
        {QStringLiteral("—"), {}},
        {QStringLiteral("隐藏柚柚"), QKeySequence(Qt::CTRL | Qt::Key_H)},
        {QStringLiteral("隐藏其他"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_H)},
        {QStringLiteral("全部显示"), {}},
        {QStringLiteral("—"), {}},
        {QStringLiteral("退出柚柚"), QKeySequence(Qt::CTRL | Qt::Key_Q)},
    };
    const QList<std::pair<QString, QKeySequence>> edit{
        {QStringLiteral("撤销"), QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {QStringLiteral("重做"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
        {QStringLiteral("—"), {}},
        {QStringLiteral("剪切"), QKeySequence(Qt::CTRL | Qt::Key_X)},
        {QStringLiteral("复制"), QKeySequence(Qt::CTRL | Qt::Key_C)},
        {QStringLiteral("粘贴"), QKeySequence(Qt::CTRL | Qt::Key_V)},
        {QStringLiteral("全选"), QKeySequence(Qt::CTRL | Qt::Key_A)},
    };
    EXPECT_EQ(itemsOf(menu->menus()[0]), app);
    EXPECT_EQ(itemsOf(menu->menus()[1]), edit);
    EXPECT_EQ(EditingCommandSelfTest::checkMenu(menu), QString());

    // A second install leaves the existing menu alone.
    ApplicationMenu::install();
    EXPECT_EQ(ApplicationMenu::current(), menu);
}

TEST(ApplicationMenuTest, SelfTestFailsWithoutAMainMenu)
{
    EXPECT_EQ(EditingCommandSelfTest::checkMenu(nullptr), QStringLiteral("编辑命令自检失败：主菜单里没有编辑菜单"));
}

TEST(ApplicationMenuTest, EditCommandsGoToTheFocusedFieldOnly)
{
    ApplicationMenu::install();
    ApplicationMenu* menu = ApplicationMenu::current();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLineEdit(QStringLiteral("别动我"), &window);
    auto* field = new QLineEdit(QStringLiteral("邮箱地址"), &window);
    layout->addWidget(other);
    layout->addWidget(field);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);

    auto trigger = [&](const char* title) { menu->item(QStringLiteral("编辑"), QString::fromUtf8(title))->trigger(); };
    trigger("全选");
    trigger("剪切");
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("邮箱地址"));
    trigger("撤销");
    EXPECT_EQ(field->text(), QStringLiteral("邮箱地址"));
    trigger("重做");
    EXPECT_EQ(field->text(), QString());
    trigger("粘贴");
    trigger("粘贴");
    EXPECT_EQ(field->text(), QStringLiteral("邮箱地址邮箱地址"));
    EXPECT_EQ(other->text(), QStringLiteral("别动我"));

    // Nothing with focus: nothing happens.
    field->clearFocus();
    EXPECT_FALSE(ApplicationMenu::sendToFocusedWidget(QStringLiteral("paste")));
}

TEST(ApplicationMenuTest, EveryWindowShownCarriesTheShortcutsButMenusDoNot)
{
    ApplicationMenu::install();
    QAction* paste = ApplicationMenu::current()->item(QStringLiteral("编辑"), QStringLiteral("粘贴"));
    QWidget later;
    later.show();
    EXPECT_TRUE(later.actions().contains(paste));
    QMenu popup;
    popup.addAction(QStringLiteral("x"));
    popup.popup(QPoint(0, 0));
    EXPECT_FALSE(popup.actions().contains(paste));
    popup.close();
}

TEST(ApplicationMenuTest, HideAndShowAllWindows)
{
    ApplicationMenu::install();
    ApplicationMenu* menu = ApplicationMenu::current();
    int othersHidden = 0, othersShown = 0;
    menu->onHideOthers = [&] { ++othersHidden; };
    menu->onShowOthers = [&] { ++othersShown; };
    QWidget first, second, neverShown;
    first.show();
    second.show();

    menu->item(QStringLiteral("柚柚"), QStringLiteral("隐藏柚柚"))->trigger();
    EXPECT_FALSE(first.isVisible());
    EXPECT_FALSE(second.isVisible());
    menu->item(QStringLiteral("柚柚"), QStringLiteral("隐藏其他"))->trigger();
    EXPECT_EQ(othersHidden, 1);
    menu->item(QStringLiteral("柚柚"), QStringLiteral("全部显示"))->trigger();
    EXPECT_TRUE(first.isVisible());
    EXPECT_TRUE(second.isVisible());
    EXPECT_FALSE(neverShown.isVisible());
    EXPECT_EQ(othersShown, 1);
    menu->onHideOthers = {};
    menu->onShowOthers = {};
}

} // namespace
