#pragma once

#include <QString>
#include <QStringList>

class ApplicationMenu;

// "--editing-command-self-test": the edit menu is installed with its six
// commands and shortcuts, none bound to a fixed receiver, and Ctrl+V pastes
// the clipboard into a focused text field. The user's clipboard is put back
// afterwards. 0 when it passed, 1 otherwise.
namespace EditingCommandSelfTest {

// The menu part: empty when the edit menu is right, else the failure line.
QString checkMenu(const ApplicationMenu* menu);

int run(const QStringList& arguments);

} // namespace EditingCommandSelfTest
