#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QToolButton;
class QWidget;
class Settings;

// "--window-pin-self-test": every pinnable window has its pin button and
// follows the preference both ways. The preference is put back as it was
// found, whatever the outcome. Prints its verdict; 0 passed, 1 failed.
namespace WindowPinSelfTest {

struct PinnableWindow {
    QString name; // as the messages call it: "主窗口", "闯关窗口"
    QWidget* window = nullptr;
    QToolButton* pinButton = nullptr;
};

// Checks the given windows against the preference in `settings`; the
// failure line, or empty when every check passed.
QString check(Settings& settings, const QList<PinnableWindow>& windows);

int run(const QStringList& arguments = {});

} // namespace WindowPinSelfTest
