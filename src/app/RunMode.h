#pragma once

#include <QStringList>

#include <optional>

// The command-line switches that run a non-interactive mode instead of the
// menu-bar application, in the order they are tested.
enum class RunMode {
    challengeSelfTest,
    backendSelfTest,
    helpSelfTest,
    voiceSelfTest,
    windowPinSelfTest,
    editingCommandSelfTest,
    diagnosticsSelfTest,
    softwareUpdateSelfTest,
    renderScreenshots,
    // Not self-tests: tools for the user and for desktop shortcuts.
    help,
    ask,
    toggle,
};

namespace RunModes {

// Every mode with its switch, first tested first.
const QList<std::pair<RunMode, QString>>& table();
QString switchName(RunMode mode);

// The first mode in table order whose switch is one of the arguments (whole
// arguments only; the program path counts as an argument). None: normal start.
std::optional<RunMode> select(const QStringList& arguments);

// Modes that build windows; they need a GUI application object.
bool needsWidgets(RunMode mode);

// One line saying what the mode does, for the usage text.
QString description(RunMode mode);
// The usage text: every switch with its line.
QString usage();
// The argument that follows `name`, if any ("--ask 问题").
std::optional<QString> valueAfter(const QStringList& arguments, const QString& name);

} // namespace RunModes
