#include "support/TestEnvironment.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
QString g_home;

void setVar(const char* name, const QString& value)
{
    ::setenv(name, value.toLocal8Bit().constData(), 1);
}
} // namespace

TestEnvironment::TestEnvironment()
{
    std::string pattern = "/tmp/voxbee-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    m_root = QString::fromLocal8Bit(pattern.c_str());
    g_home = m_root;
    for (const char* sub : {".config", ".local/share", ".local/state", ".cache", "Desktop", "Documents", "tmp"}) {
        QDir().mkpath(m_root + QLatin1Char('/') + QLatin1String(sub));
    }
    setVar("HOME", m_root);
    setVar("XDG_CONFIG_HOME", m_root + QStringLiteral("/.config"));
    setVar("XDG_DATA_HOME", m_root + QStringLiteral("/.local/share"));
    setVar("XDG_STATE_HOME", m_root + QStringLiteral("/.local/state"));
    setVar("XDG_CACHE_HOME", m_root + QStringLiteral("/.cache"));
    setVar("TMPDIR", m_root + QStringLiteral("/tmp"));
    // The program's one-instance socket lives in the runtime folder: each test
    // process gets its own, so that programs of parallel tests never meet.
    const QString runtime = m_root + QStringLiteral("/run");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setVar("XDG_RUNTIME_DIR", runtime);
    QFile dirs(m_root + QStringLiteral("/.config/user-dirs.dirs"));
    if (dirs.open(QIODevice::WriteOnly)) {
        dirs.write("XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
    }
}

TestEnvironment::~TestEnvironment()
{
    if (qEnvironmentVariableIsSet("VOXBEE_KEEP_TEST_HOME")) return;
    QDir(m_root).removeRecursively();
}

QString TestEnvironment::home()
{
    return g_home;
}
