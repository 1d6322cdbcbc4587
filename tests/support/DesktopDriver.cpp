#include "support/DesktopDriver.h"

#include "support/TestHelpers.h"
#include "support/TrayIcon.h"

#include <QRegularExpression>
#include <QTemporaryFile>

#include <iostream>

namespace {

QString describe(const QString& window)
{
    if (window.isEmpty()) return QStringLiteral("no window");
    const QString name =
        TestHelpers::runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), window}).trimmed();
    return QStringLiteral("window %1 \"%2\"").arg(window, name);
}

bool isMenu(const QString& window)
{
    return TestHelpers::runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window})
        .contains(QStringLiteral("Override Redirect State: yes"));
}

QString keymap()
{
    return TestHelpers::runTool(QStringLiteral("xkbcomp"),
                                {QStringLiteral("-xkb"), qEnvironmentVariable("DISPLAY"), QStringLiteral("-")});
}

} // namespace

// xdotool types a character that is on no key by putting it on a spare key
// for that one keystroke and taking it off again; a program that reads the
// changed keyboard map a moment late (a busy machine) sees a key without a
// character. So such characters go onto spare keys for good beforehand.
DesktopDriver::Result DesktopDriver::putOnKeys(const QString& text)
{
    QString map = keymap();
    QStringList missing;
    for (const char32_t c : text.toUcs4()) {
        const QString keysym = QStringLiteral("U%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        if (c >= 0x80 && !missing.contains(keysym) && !map.contains(keysym)) missing.append(keysym);
    }
    if (missing.isEmpty()) return ::testing::AssertionSuccess();

    const qsizetype symbolsAt = map.indexOf(QStringLiteral("xkb_symbols"));
    const qsizetype symbolsEnd = map.indexOf(QStringLiteral("\n};"), symbolsAt);
    if (symbolsAt < 0 || symbolsEnd < 0)
        return ::testing::AssertionFailure() << "unreadable keyboard map:\n" << map.toStdString();
    static const QRegularExpression keyName(QStringLiteral("^\\s*<(\\w+)>\\s*=\\s*\\d+;"),
                                            QRegularExpression::MultilineOption);
    static const QRegularExpression usedKey(QStringLiteral("\\bkey\\s+<(\\w+)>"));
    QStringList used;
    for (auto it = usedKey.globalMatch(map.mid(symbolsAt, symbolsEnd - symbolsAt)); it.hasNext();)
        used.append(it.next().captured(1));
    QString added;
    for (auto it = keyName.globalMatch(map.left(symbolsAt));
         it.hasNext() && added.count(QLatin1Char('\n')) < missing.size();) {
        const QString name = it.next().captured(1);
        if (!used.contains(name))
            added +=
                QStringLiteral("    key <%1> { [ %2 ] };\n").arg(name, missing.value(added.count(QLatin1Char('\n'))));
    }
    if (added.count(QLatin1Char('\n')) < missing.size())
        return ::testing::AssertionFailure()
               << "no spare keys left for " << missing.join(QLatin1Char(' ')).toStdString();
    map.insert(symbolsEnd + 1, added);

    QTemporaryFile file;
    if (!file.open() || file.write(map.toUtf8()) != map.toUtf8().size() || !file.flush())
        return ::testing::AssertionFailure() << "cannot write the keyboard map";
    TestHelpers::runTool(QStringLiteral("xkbcomp"),
                         {QStringLiteral("-w"), QStringLiteral("0"), file.fileName(), qEnvironmentVariable("DISPLAY")});
    const QString now = keymap();
    for (const QString& keysym : missing) {
        if (!now.contains(keysym))
            return ::testing::AssertionFailure() << "the keyboard map did not take " << keysym.toStdString();
    }
    return ::testing::AssertionSuccess();
}

bool DesktopDriver::takeTurn(int timeoutMs)
{
    // Asked for often: QLockFile's own wait grows to seconds between looks
    // and loses every time to the tests of another process that follow one
    // another with a moment's gap.
    return TestHelpers::waitUntil([&] { return m_turn.tryLock(0); }, timeoutMs);
}

QString DesktopDriver::xdotool(const QStringList& arguments)
{
    return TestHelpers::runTool(QStringLiteral("xdotool"), arguments);
}

DesktopDriver::Result DesktopDriver::step(const Step& step)
{
    QStringList failures;
    for (int attempt = 0; attempt < step.attempts; ++attempt) {
        const Result done = step.action(attempt);
        if (!done) {
            failures.append(QString::fromUtf8(done.message()));
            continue;
        }
        if (TestHelpers::waitUntil(step.effect, step.timeoutMs)) {
            // Worth knowing when a flow starts to need its second tries.
            if (!failures.isEmpty())
                std::cerr << "step \"" << step.name.toStdString() << "\" took " << attempt + 1 << " tries ("
                          << failures.join(QStringLiteral("; ")).toStdString() << ")\n";
            return ::testing::AssertionSuccess();
        }
        failures.append(QStringLiteral("no effect within %1 ms").arg(step.timeoutMs));
    }
    return ::testing::AssertionFailure() << "step \"" << step.name.toStdString() << "\" failed " << step.attempts
                                         << " times (" << failures.join(QStringLiteral("; ")).toStdString()
                                         << ")\nseen: " << step.seen().toStdString();
}

QStringList DesktopDriver::visibleWindows(qint64 pid, const QString& title)
{
    QStringList arguments{QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--pid"), QString::number(pid)};
    if (!title.isEmpty()) arguments << QStringLiteral("--name") << QLatin1Char('^') + title + QLatin1Char('$');
    return xdotool(arguments).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

DesktopDriver::Result DesktopDriver::waitForWindow(qint64 pid, const QString& title, QString* window, int timeoutMs)
{
    if (TestHelpers::waitUntil([&] { return !(*window = visibleWindows(pid, title).value(0)).isEmpty(); }, timeoutMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no window \"" << title.toStdString() << "\" was mapped within "
                                         << timeoutMs << " ms; the program's windows: "
                                         << visibleWindows(pid).join(QLatin1Char(' ')).toStdString();
}

QString DesktopDriver::focusedWindow()
{
    return xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("-f")}).trimmed();
}

bool DesktopDriver::sameWindow(const QString& a, const QString& b)
{
    bool aOk = false;
    bool bOk = false;
    const qulonglong idA = a.toULongLong(&aOk, 0);
    const qulonglong idB = b.toULongLong(&bOk, 0);
    return aOk && bOk && idA == idB;
}

DesktopDriver::Result DesktopDriver::waitForFocus(const QString& window, int timeoutMs)
{
    QString focused;
    if (TestHelpers::waitUntil([&] { return sameWindow(focused = focusedWindow(), window); }, timeoutMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the focus stayed on " << describe(focused).toStdString() << ", not on "
                                         << describe(window).toStdString();
}

DesktopDriver::Result DesktopDriver::focusWindow(const QString& window)
{
    // Another program mapping a window may take the focus at any moment.
    Result focused = waitForFocus(window, 0);
    for (int attempt = 0; attempt < 3 && !focused; ++attempt) {
        xdotool({QStringLiteral("windowfocus"), window});
        focused = waitForFocus(window);
    }
    return focused;
}

DesktopDriver::Result DesktopDriver::typeInto(const QString& window, const QString& text)
{
    if (Result focused = focusWindow(window); !focused) return focused;
    if (Result bound = putOnKeys(text); !bound) return bound;
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
    return ::testing::AssertionSuccess();
}

DesktopDriver::Result DesktopDriver::press(const QString& window, const QStringList& keys)
{
    if (Result focused = focusWindow(window); !focused) return focused;
    xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} + keys);
    return ::testing::AssertionSuccess();
}

DesktopDriver::Result DesktopDriver::pressUnfocused(const QString& window, const QStringList& keys)
{
    xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--window"), window, QStringLiteral("--delay"),
                        QStringLiteral("60")} +
            keys);
    return ::testing::AssertionSuccess();
}

void DesktopDriver::pressGlobal(const QStringList& keys)
{
    xdotool(QStringList{QStringLiteral("key")} + keys);
}

void DesktopDriver::click(const QString& window, int x, int y)
{
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x), QString::number(y),
             QStringLiteral("click"), QStringLiteral("1")});
}

DesktopDriver::Result DesktopDriver::chooseFromTrayMenu(qint64 pid, const QStringList& entryKeys,
                                                        const std::function<bool()>& chosen, const QString& entry)
{
    const auto openMenu = [pid] {
        for (const QString& window : visibleWindows(pid)) {
            if (isMenu(window)) return window;
        }
        return QString();
    };
    QString icon;
    QString menu;
    return step({
        QStringLiteral("choose %1 from the tray menu").arg(entry),
        [&](int) -> Result {
            // What is left of a try whose keys went nowhere.
            if (const QString stale = openMenu(); !stale.isEmpty()) {
                pressUnfocused(stale, {QStringLiteral("Escape")});
                TestHelpers::waitUntil([&] { return openMenu().isEmpty(); }, 3000);
            }
            if (!TestHelpers::waitUntil([&] { return !(icon = trayIconOfProcess(pid)).isEmpty(); }, 5000))
                return ::testing::AssertionFailure() << "no tray icon";
            click(icon, 5, 5);
            if (!TestHelpers::waitUntil([&] { return !(menu = openMenu()).isEmpty(); }, 5000))
                return ::testing::AssertionFailure() << "the tray menu did not open";
            // Away from the menu, so that only the keys choose.
            xdotool(
                {QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("1500"), QStringLiteral("950")});
            return pressUnfocused(menu, entryKeys + QStringList{QStringLiteral("Return")});
        },
        chosen,
        [&] {
            return QStringLiteral("tray icon %1, menu %2, open windows: %3")
                .arg(icon, menu, visibleWindows(pid).join(QLatin1Char(' ')));
        },
    });
}
