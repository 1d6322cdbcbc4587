#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// The desktop's default application for a MIME type, read from the
// freedesktop mimeapps.list, defaults.list and mimeinfo.cache files and the
// installed .desktop files, in the order `xdg-mime query default` consults
// them outside KDE, and with the same answers; reading the files directly
// costs no child processes.
class XdgDefaultApplications {
public:
    struct Places {
        QString configHome;
        QStringList configDirs;
        QString dataHome;
        QStringList dataDirs;
        QStringList currentDesktops; // XDG_CURRENT_DESKTOP, in order
        QString menuPrefix;          // XDG_MENU_PREFIX

        // The base directories of `env`, with the defaults of unset variables.
        static Places fromEnvironment(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    };

    explicit XdgDefaultApplications(Places places = Places::fromEnvironment());

    // The desktop-file id of the default application, e.g. "org.gnome.Nautilus.desktop".
    std::optional<QString> defaultFor(const QString& mimeType) const;

private:
    std::optional<QString> fromMimeappsLists(const QString& mimeType) const;
    std::optional<QString> fromDefaultsLists(const QString& mimeType) const;
    std::optional<QString> fromInstalledEntries(const QString& mimeType) const;
    // Whether the program the desktop file starts can be found.
    bool startsAnInstalledProgram(const QString& desktopID) const;
    QStringList dataSearchDirs() const;

    Places m_places;
};
