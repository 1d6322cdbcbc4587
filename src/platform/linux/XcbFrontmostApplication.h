#pragma once

#include "platform/FrontmostApplication.h"

#include <QByteArray>
#include <QList>

#include <memory>
#include <optional>

#include <xcb/xcb.h>

class XcbConnection;

// The active application on X11: the window manager announces the active
// window in the root window's _NET_ACTIVE_WINDOW property; the window's
// WM_CLASS (class part), else its title, names the application. Windows of
// this process are not reported. Without an X server or a window manager that
// keeps the property, nothing is ever reported.
class XcbFrontmostApplication : public FrontmostApplication {
public:
    // An empty name means $DISPLAY. `ownProcessIdentifier`: windows whose
    // _NET_WM_PID is this number belong to us.
    explicit XcbFrontmostApplication(qint64 ownProcessIdentifier, const QByteArray& displayName = {});
    ~XcbFrontmostApplication() override;

    void startObserving() override;
    void stopObserving() override;

    // The class part of a WM_CLASS value ("instance\0class\0"); empty when absent.
    static QString classPart(const QByteArray& wmClass);

private:
    void handleEvent(xcb_generic_event_t* event);
    void reportActiveWindow();

    qint64 m_ownProcessIdentifier;
    QByteArray m_displayName;
    std::unique_ptr<XcbConnection> m_x;
    quint32 m_activeWindowAtom = 0;
    quint32 m_pidAtom = 0;
    quint32 m_netNameAtom = 0;
    quint32 m_utf8Atom = 0;
    std::optional<quint32> m_lastWindow;
};
