#pragma once

#include <QProcessEnvironment>
#include <QString>

// The freedesktop base directories this program uses, worked out from an
// environment: an unset, empty or relative XDG variable falls back to the
// default under HOME, as the base-directory rules say.
namespace XdgDirectories {

QString home(const QProcessEnvironment& env);
QString stateHome(const QProcessEnvironment& env);  // ~/.local/state
QString dataHome(const QProcessEnvironment& env);   // ~/.local/share
QString configHome(const QProcessEnvironment& env); // ~/.config

// $XDG_STATE_HOME/Voxbee
QString logFolder(const QProcessEnvironment& env);
// $XDG_DATA_HOME/local.qmr.voxbee
QString applicationSupport(const QProcessEnvironment& env);

} // namespace XdgDirectories
