#pragma once

#include <QLockFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

// Drives the windows of the headless X session the way a user would, one
// step at a time: every action is followed by the effect that shows it
// worked (a window focused, a request sent, a log line), the action is tried
// again a bounded number of times, and a failure names the step and what was
// seen instead. Keys go to a window only after that window, named by its id,
// is confirmed to hold the focus; they are sent through XTEST as a keyboard
// would send them, because Qt ignored a Return sent with `xdotool key
// --window` to the assistant window (its Return is a window shortcut).
class DesktopDriver {
public:
    using Result = ::testing::AssertionResult;

    struct Step {
        QString name;
        // Gets the number of the try (0 first); a failed action counts as a
        // failed try.
        std::function<Result(int attempt)> action;
        std::function<bool()> effect;
        // What to report when the effect never showed.
        std::function<QString()> seen = [] { return QString(); };
        int attempts = 3;
        int timeoutMs = 10000;
    };

    // Programs that take the focus, press keys or open menus on the shared
    // X server take turns; the turn lasts as long as this object.
    bool takeTurn(int timeoutMs = 300000);

    static Result step(const Step& step);

    // Visible top-level windows of process `pid`, all or those titled exactly `title`.
    static QStringList visibleWindows(qint64 pid, const QString& title = {});
    // Waits for one such window to be mapped and returns its id.
    static Result waitForWindow(qint64 pid, const QString& title, QString* window, int timeoutMs = 15000);
    static QString focusedWindow();
    static bool sameWindow(const QString& a, const QString& b);
    static Result waitForFocus(const QString& window, int timeoutMs = 3000);
    // Gives `window` the keyboard focus and confirms it.
    static Result focusWindow(const QString& window);

    // Types into / presses keys in the focused widget of `window`, after its
    // focus is confirmed.
    static Result typeInto(const QString& window, const QString& text);
    static Result press(const QString& window, const QStringList& keys);
    // Keys sent to a window by id without the focus: a menu, which holds the
    // keyboard while it is open.
    static Result pressUnfocused(const QString& window, const QStringList& keys);
    // Keys seen by the whole desktop, such as a global hot key.
    static void pressGlobal(const QStringList& keys);
    static void click(const QString& window, int x, int y);

    // Opens the tray menu of process `pid` with a click and picks an entry
    // with `entryKeys` and Return; `chosen` tells that the entry's action ran.
    static Result chooseFromTrayMenu(qint64 pid, const QStringList& entryKeys, const std::function<bool()>& chosen,
                                     const QString& entry);

private:
    static Result putOnKeys(const QString& text);
    static QString xdotool(const QStringList& arguments);

    QLockFile m_turn{QStringLiteral("/tmp/voxbee-x11-input") + qEnvironmentVariable("DISPLAY") +
                     QStringLiteral(".lock")};
};
