// The files the diagnostics recorder reads at every start, as any bytes: the
// pending queue, the uncaught-exception record and the run-state marker
// (byte 0 chooses which one gets the rest). The recorder starts, recovers the
// previous run, and what it writes back reads back the same, each event
// whole.
#include "diagnostics/ClientDiagnostics.h"
#include "fuzz/FuzzSupport.h"
#include "platform/testing/MemorySettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using FuzzSupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const QString directory = FuzzSupport::scratch().filePath(QStringLiteral("diagnostics"));
    QDir(directory).removeRecursively();
    QDir().mkpath(directory);
    const QString names[] = {ClientDiagnostics::pendingFileName, ClientDiagnostics::uncaughtFileName,
                             ClientDiagnostics::markerFileName};
    {
        QFile file(directory + QLatin1Char('/') + names[data[0] % 3]);
        check(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(data + 1), qint64(size - 1));
    }

    const auto settings = std::make_shared<MemorySettings>();
    const auto diagnostics = ClientDiagnostics::create(directory, settings, false, {});
    for (const ClientDiagnosticEvent& event : diagnostics->pendingEvents())
        check(ClientDiagnosticEvent::fromJson(event.toJson()) == event);
    diagnostics->recoverPreviousRun();
    const QList<ClientDiagnosticEvent> pending = diagnostics->pendingEvents();
    check(pending.size() <= ClientDiagnostics::maximumPendingEvents + 1);
    check(ClientDiagnostics::create(directory, settings, false, {})->pendingEvents() == pending);
    return 0;
}
