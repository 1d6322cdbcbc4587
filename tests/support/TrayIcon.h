#pragma once

#include "support/TestHelpers.h"

#include <QRegularExpression>
#include <QString>

// The tray icon window of process `pid` inside the headless session's tray
// host (other programs may have icons there too); empty when there is none.
inline QString trayIconOfProcess(qint64 pid)
{
    const auto run = [](const QString& program, const QStringList& arguments) {
        return TestHelpers::runTool(program, arguments);
    };
    const QString host = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                                         QStringLiteral("^(Docker|stalonetray)$")})
                             .section(QLatin1Char('\n'), 0, 0);
    if (host.isEmpty()) return {};
    static const QRegularExpression icon(QStringLiteral(R"re((0x[0-9a-f]+) "voxbee")re"));
    auto icons =
        icon.globalMatch(run(QStringLiteral("xwininfo"), {QStringLiteral("-children"), QStringLiteral("-id"), host}));
    while (icons.hasNext()) {
        const QString id = icons.next().captured(1);
        if (run(QStringLiteral("xdotool"), {QStringLiteral("getwindowpid"), id}).trimmed() == QString::number(pid))
            return id;
    }
    return {};
}
