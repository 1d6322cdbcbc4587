#include "platform/linux/LinuxPaths.h"

#include "platform/XdgDirectories.h"

#include <QDir>
#include <QStandardPaths>

LinuxPaths::LinuxPaths(QProcessEnvironment env) : m_env(std::move(env)) {}

QString LinuxPaths::home() const { return XdgDirectories::home(m_env); }
QString LinuxPaths::logFolder() const { return XdgDirectories::logFolder(m_env); }
QString LinuxPaths::applicationSupport() const { return XdgDirectories::applicationSupport(m_env); }

// xdg-user-dirs is read by QStandardPaths from the process environment.
QString LinuxPaths::desktop() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString LinuxPaths::documents() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString LinuxPaths::temporary() const { return QDir::tempPath(); }
