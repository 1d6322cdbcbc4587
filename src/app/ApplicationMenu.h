#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QEvent;
class QWidget;

// The application's main menu: the application menu ("柚柚": about, hide,
// hide others, show all, quit) and the edit menu ("编辑": undo, redo, cut,
// copy, paste, select all). There is no global menu bar on Linux, so the
// menus are an application-wide model whose shortcuts work in every window
// of the program. The edit commands have no fixed receiver: each goes to the
// widget that has keyboard focus (or the nearest parent that knows the
// command), so copy and paste reach whichever text field is in use.
class ApplicationMenu : public QObject {
    Q_OBJECT

public:
    // Builds the main menu once; does nothing when one exists already.
    static void install();
    // The installed main menu, or none before install().
    static ApplicationMenu* current();

    // The menus in order ("柚柚", "编辑").
    QList<QMenu*> menus() const { return m_menus; }
    QMenu* menu(const QString& title) const;
    // An item of a menu by its title, or none.
    QAction* item(const QString& menuTitle, const QString& itemTitle) const;

    // The command an edit item sends to the focused widget ("undo", "paste"
    // …); empty for items with a fixed receiver.
    static QString command(const QAction* action);
    // Sends `command` to the focused widget or the nearest parent that has
    // it as a slot; false when none has.
    static bool sendToFocusedWidget(const QString& command);

    ~ApplicationMenu() override;

    // Hiding and showing other applications' windows is the window system's
    // business; the launch wires these (either may stay empty).
    std::function<void()> onHideOthers;
    std::function<void()> onShowOthers;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ApplicationMenu();
    // Qt applies an action's shortcut only while a widget carrying the
    // action is visible, so every window of the program carries them all.
    void attachTo(QWidget* window);
    QMenu* addMenu(const QString& title);
    QAction* addItem(QMenu* menu, const QString& title, const QKeySequence& shortcut);
    QAction* addEditItem(QMenu* menu, const QString& title, const QKeySequence& shortcut, const char* command);
    void hideApplication();
    void unhideAll();

    QList<QAction*> m_actions;
    QList<QMenu*> m_menus;
    QList<QPointer<QWidget>> m_hiddenWindows;
};
