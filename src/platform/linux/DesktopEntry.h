#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The parts of a freedesktop .desktop file needed to start an application
// on a file: the [Desktop Entry] group's Exec, TryExec, Terminal and Hidden.
struct DesktopEntry {
    QString name;
    QString exec;
    QString tryExec;
    bool terminal = false;
    bool hidden = false;

    static std::optional<DesktopEntry> parse(const QByteArray& content);
    static std::optional<DesktopEntry> load(const QString& path);

    // The program and its arguments for opening `file`: the Exec line split
    // by its quoting rules, %f %F %u %U replaced by the file (appended when
    // the line has none), %i %c %k dropped, %% kept as %. Empty when the
    // line is malformed.
    QStringList commandFor(const QString& file) const;

    // The Exec line split into words, field codes left in place.
    static std::optional<QStringList> splitExec(const QString& exec);
};
