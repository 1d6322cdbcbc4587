#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace TestHelpers {

QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& content); // creates parent folders

// The built program, e.g. binary("voxbee").
QString binary(const QString& name);
QString sourceDir();

// Runs the Qt event loop until `done` holds or `timeoutMs` passes; for
// integration tests that talk to real sockets and threads.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Runs a tool to its end (killed after `timeoutMs`) while the event loop
// keeps running, and returns what it printed on its standard output.
QString runTool(const QString& program, const QStringList& arguments, int timeoutMs = 15000);

// Whether the headless session (X server, PulseAudio, D-Bus) of the test run
// is available to this process.
bool haveHeadlessSession();

} // namespace TestHelpers
