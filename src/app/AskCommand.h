#pragma once

#include <QStringList>

// `voxbee --ask "问题"`: one question with the stored session and the same
// prompt, knowledge and machine facts as the main window. The answer goes to
// standard output as it streams; failures go to standard error in Chinese.
// No window, no voice, and the running program's log is left alone.
namespace AskCommand {

enum Status { answered = 0, failed = 1, usageError = 2, notSignedIn = 3 };

// Needs a QCoreApplication; runs its event loop until the answer has ended.
int run(const QStringList& arguments);

} // namespace AskCommand
