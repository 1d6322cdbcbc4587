#pragma once

#include "platform/Paths.h"

#include <QProcessEnvironment>

// Folders of the running user, from the XDG variables and xdg-user-dirs.
class LinuxPaths : public Paths {
public:
    explicit LinuxPaths(QProcessEnvironment env = QProcessEnvironment::systemEnvironment());

    QString home() const override;
    QString logFolder() const override;
    QString applicationSupport() const override;
    QString desktop() const override;
    QString documents() const override;
    QString temporary() const override;

private:
    QProcessEnvironment m_env;
};
