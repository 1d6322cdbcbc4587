#pragma once

#include "support/TestHelpers.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

// voxbee-server on a free loopback port with its own SQLite file, codes
// echoed (no mail server) and the offline answerer (no chat service).
class RunningServer {
public:
    // `prepareChild` runs in the child before the program starts (limits, say).
    explicit RunningServer(const QStringList& extraArguments = {}, std::function<void()> prepareChild = {})
    {
        if (prepareChild) m_process.setChildProcessModifier(prepareChild);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name : env.keys()) {
            if (name.startsWith(QLatin1String("VOXBEE_SERVER_"))) env.remove(name);
        }
        m_process.setProcessEnvironment(env);
        m_process.start(TestHelpers::binary(QStringLiteral("voxbee-server")),
                        QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                    QStringLiteral("0"), QStringLiteral("--data-dir"), m_dataDir.path()} +
                            extraArguments);
        // The start line names the port the system gave.
        static const QRegularExpression started(QStringLiteral("柚柚后台已启动：http://127\\.0\\.0\\.1:(\\d+)"));
        TestHelpers::waitUntil(
            [&] {
                m_process.waitForReadyRead(100);
                m_log += QString::fromUtf8(m_process.readAllStandardError());
                if (const auto m = started.match(m_log); m.hasMatch()) m_port = m.captured(1).toUShort();
                return m_port != 0 || m_process.state() == QProcess::NotRunning;
            },
            30000);
    }

    ~RunningServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) m_process.kill();
    }

    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    int exitCode()
    {
        const bool ended = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(10000);
        return ended ? m_process.exitCode() : -1;
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString databasePath() const { return m_dataDir.filePath(QStringLiteral("voxbee-server.sqlite")); }
    QString log()
    {
        m_log += QString::fromUtf8(m_process.readAllStandardError());
        return m_log;
    }
    // Stops on SIGTERM; true when it ended on its own with status 0.
    bool stopsCleanly()
    {
        m_process.terminate();
        return m_process.waitForFinished(10000) && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }

private:
    QTemporaryDir m_dataDir;
    QProcess m_process;
    QString m_log;
    quint16 m_port = 0;
};
