#include "app/RunModeDispatch.h"

#include "app/AppDelegate.h"
#include "app/ApplicationAssembly.h"
#include "app/AskCommand.h"
#include "app/EditingCommandSelfTest.h"
#include "app/HelpCenterSelfTest.h"
#include "app/InstanceChannel.h"
#include "app/SoftwareUpdateSetup.h"
#include "app/ScreenshotRenderer.h"
#include "app/WindowPinSelfTest.h"
#include "backend/BackendSelfTest.h"
#include "challenge/ChallengeSelfTest.h"
#include "core/AppLog.h"
#include "diagnostics/ClientDiagnosticsSelfTest.h"
#include "platform/linux/QtSettings.h"
#include "platform/linux/TerminationSignals.h"
#include "speech/output/VoiceSelfTest.h"
#include "update/SoftwareUpdateSelfTest.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Each mode's entry, `int run(const QStringList& arguments)`. A mode whose
// subsystem is not part of this build says so and fails.
using ModeEntry = int (*)(const QStringList&);

int notInThisBuild(const QStringList& arguments)
{
    // Name the switch that was chosen, so the choice itself can be checked.
    const auto mode = RunModes::select(arguments);
    const QString line =
        QStringLiteral("此模式尚未包含在当前版本中：") + (mode ? RunModes::switchName(*mode) : QString());
    std::puts(line.toUtf8().constData());
    return 1;
}

int printUsage(const QStringList&)
{
    std::fputs(RunModes::usage().toUtf8().constData(), stdout);
    return 0;
}

int toggleRunningProgram(const QStringList&)
{
    if (InstanceChannel::send(InstanceChannel::toggleCommand) == InstanceChannel::Delivery::delivered) return 0;
    std::fputs(QStringLiteral("柚柚没有在运行：请先启动柚柚，再用 voxbee --toggle。\n").toUtf8().constData(), stderr);
    return 1;
}

ModeEntry entryFor(RunMode mode)
{
    switch (mode) {
    case RunMode::challengeSelfTest:
        return ChallengeSelfTest::run;

    case RunMode::backendSelfTest:
        return BackendSelfTest::run;

    case RunMode::helpSelfTest:
        return HelpCenterSelfTest::run;

    case RunMode::voiceSelfTest:
        return VoiceSelfTest::run;

    case RunMode::windowPinSelfTest:
        return WindowPinSelfTest::run;

    case RunMode::editingCommandSelfTest:
        return EditingCommandSelfTest::run;

    case RunMode::diagnosticsSelfTest:
        return ClientDiagnosticsSelfTest::run;

    case RunMode::softwareUpdateSelfTest:
        return SoftwareUpdateSelfTest::run;

    case RunMode::renderScreenshots:
        return ScreenshotRenderer::run;

    case RunMode::help:
        return printUsage;

    case RunMode::ask:
        return AskCommand::run;

    case RunMode::toggle:
        return toggleRunningProgram;
    }
    return notInThisBuild;
}

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int runNonInteractiveMode(RunMode mode, int& argc, char** argv, const QStringList& arguments)
{
    const ModeEntry entry = entryFor(mode);
    std::unique_ptr<QCoreApplication> app;
    if (RunModes::needsWidgets(mode)) {
        // Window self-tests and screenshots also work on a machine without a display.
        if (!hasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    const int status = entry(arguments);
    std::fflush(stdout);
    return status;
}

int runNormalStart(int& argc, char** argv)
{
    QApplication app(argc, argv);
    // One program per session: a second launch shows the first one's window
    // and ends before it touches the log, the hot key or the tray.
    if (InstanceChannel::send(InstanceChannel::showCommand) == InstanceChannel::Delivery::delivered) {
        std::puts(QStringLiteral("柚柚已经在运行，已显示它的主窗口。").toUtf8().constData());
        return 0;
    }
    // An update killed half-way is put right before anything reads the bundle.
    const SoftwareUpdateSetup::Recovery recovery = SoftwareUpdateSetup::recoverInterruptedInstall();
    if (recovery.restartWith && QProcess::startDetached(*recovery.restartWith, {})) return 0;
    // The program lives in the tray; closing its windows never ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    // Held for the life of the process: the controllers, their windows and
    // worker threads are never torn down (some of those threads sit in audio
    // and speech libraries that cannot be interrupted). Once the loop has
    // ended and the delegate has marked the clean exit, the process ends
    // without running their destructors.
    const auto delegate = std::make_shared<AppDelegate>(ApplicationAssembly::environment());
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [delegate] { delegate->applicationWillTerminate(); });
    TerminationSignals::install([] { QCoreApplication::quit(); });
    delegate->applicationDidFinishLaunching();
    if (recovery.logLine) AppLog::log(*recovery.logLine);
    auto* instances = new InstanceChannel(&app);
    const bool listening = instances->listen([delegate](const QString& command) {
        AppLog::log(QStringLiteral("收到后来启动的柚柚的请求：") + command);
        if (command == InstanceChannel::showCommand)
            delegate->showWindow();
        else if (command == InstanceChannel::toggleCommand)
            delegate->toggleRecording();
    });
    if (!listening) AppLog::log(QStringLiteral("无法接收后来启动的柚柚的请求：") + InstanceChannel::socketPath());
    app.exec();
    // Writes what the user's defaults still hold in memory.
    QtSettings().sync();
    std::fflush(nullptr);
    std::_Exit(0);
}
