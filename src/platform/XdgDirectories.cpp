#include "platform/XdgDirectories.h"

#include <QDir>

namespace {

QString fromVariable(const QProcessEnvironment& env, const char* name, const QString& fallbackUnderHome)
{
    const QString value = env.value(QString::fromLatin1(name));
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
    return QDir::cleanPath(XdgDirectories::home(env) + QLatin1Char('/') + fallbackUnderHome);
}

} // namespace

namespace XdgDirectories {

QString home(const QProcessEnvironment& env)
{
    const QString value = env.value(QStringLiteral("HOME"));
    return value.isEmpty() ? QDir::homePath() : QDir::cleanPath(value);
}

QString stateHome(const QProcessEnvironment& env)
{
    return fromVariable(env, "XDG_STATE_HOME", QStringLiteral(".local/state"));
}

QString dataHome(const QProcessEnvironment& env)
{
    return fromVariable(env, "XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString configHome(const QProcessEnvironment& env)
{
    return fromVariable(env, "XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString logFolder(const QProcessEnvironment& env)
{
    return stateHome(env) + QStringLiteral("/Voxbee");
}

QString applicationSupport(const QProcessEnvironment& env)
{
    return dataHome(env) + QStringLiteral("/local.qmr.voxbee");
}

} // namespace XdgDirectories
