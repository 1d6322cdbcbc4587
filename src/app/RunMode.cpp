#include "app/RunMode.h"

namespace RunModes {

const QList<std::pair<RunMode, QString>>& table()
{
    static const QList<std::pair<RunMode, QString>> modes = {
        {RunMode::challengeSelfTest, QStringLiteral("--challenge-self-test")},
        {RunMode::backendSelfTest, QStringLiteral("--backend-self-test")},
        {RunMode::helpSelfTest, QStringLiteral("--help-self-test")},
        {RunMode::voiceSelfTest, QStringLiteral("--voice-self-test")},
        {RunMode::windowPinSelfTest, QStringLiteral("--window-pin-self-test")},
        {RunMode::editingCommandSelfTest, QStringLiteral("--editing-command-self-test")},
        {RunMode::diagnosticsSelfTest, QStringLiteral("--diagnostics-self-test")},
        {RunMode::softwareUpdateSelfTest, QStringLiteral("--software-update-self-test")},
        {RunMode::renderScreenshots, QStringLiteral("--render-screenshots")},
    };
    return modes;
}

QString switchName(RunMode mode)
{
    for (const auto& [m, name] : table()) {
        if (m == mode) return name;
    }
    return {};
}

std::optional<RunMode> select(const QStringList& arguments)
{
    for (const auto& [mode, name] : table()) {
        if (arguments.contains(name)) return mode;
    }
    return std::nullopt;
}

bool needsWidgets(RunMode mode)
{
    switch (mode) {
    case RunMode::helpSelfTest:
    case RunMode::voiceSelfTest:
    case RunMode::windowPinSelfTest:
    case RunMode::editingCommandSelfTest:
    case RunMode::renderScreenshots:
        return true;
    default:
        return false;
    }
}

} // namespace RunModes
