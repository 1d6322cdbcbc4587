#pragma once

#include <QByteArray>
#include <QList>

// Hides the windows of every other application (iconifies them, as a window
// manager's minimise does) and brings back the ones it hid. Works with any
// window manager that keeps _NET_CLIENT_LIST; does nothing without an X server.
class XcbOtherApplications {
public:
    explicit XcbOtherApplications(qint64 ownProcessIdentifier, QByteArray displayName = {});

    void hideOthers();
    void showHidden();

private:
    qint64 m_ownProcessIdentifier;
    QByteArray m_displayName;
    QList<quint32> m_hidden;
};
