#include "platform/linux/XcbFrontmostApplication.h"

#include "platform/linux/XcbConnection.h"

#include <xcb/xcb.h>

#include <cstring>

XcbFrontmostApplication::XcbFrontmostApplication(qint64 ownProcessIdentifier, const QByteArray& displayName)
    : m_ownProcessIdentifier(ownProcessIdentifier), m_displayName(displayName)
{
}

XcbFrontmostApplication::~XcbFrontmostApplication() = default;

QString XcbFrontmostApplication::classPart(const QByteArray& wmClass)
{
    const QList<QByteArray> parts = wmClass.split('\0');
    return parts.size() >= 2 ? QString::fromUtf8(parts[1]) : QString();
}

void XcbFrontmostApplication::startObserving()
{
    if (m_x) return;
    m_x = XcbConnection::open(m_displayName);
    if (!m_x) return;
    m_activeWindowAtom = m_x->internAtom("_NET_ACTIVE_WINDOW");
    m_pidAtom = m_x->internAtom("_NET_WM_PID");
    m_netNameAtom = m_x->internAtom("_NET_WM_NAME");
    m_utf8Atom = m_x->internAtom("UTF8_STRING");
    const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Other clients may select on the root window too; each selection is per client.
    xcb_change_window_attributes(m_x->connection(), m_x->root(), XCB_CW_EVENT_MASK, &mask);
    m_x->onEvent = [this](xcb_generic_event_t* event) { handleEvent(event); };
    m_x->flush();
}

void XcbFrontmostApplication::stopObserving()
{
    m_x.reset();
    m_lastWindow.reset();
}

void XcbFrontmostApplication::handleEvent(xcb_generic_event_t* event)
{
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return;
    const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
    if (notify->window == m_x->root() && notify->atom == m_activeWindowAtom) reportActiveWindow();
}

void XcbFrontmostApplication::reportActiveWindow()
{
    const auto active = m_x->property(m_x->root(), m_activeWindowAtom, XCB_ATOM_WINDOW);
    if (!active || active->size() < 4) return;
    quint32 window = 0;
    std::memcpy(&window, active->constData(), sizeof window);
    // The property is rewritten on every focus change, often to the same window.
    if (window == XCB_WINDOW_NONE || m_lastWindow == window) return;
    m_lastWindow = window;

    qint64 pid = 0;
    if (const auto value = m_x->property(window, m_pidAtom, XCB_ATOM_CARDINAL); value && value->size() >= 4) {
        quint32 number = 0;
        std::memcpy(&number, value->constData(), sizeof number);
        pid = number;
    }
    if (pid != 0 && pid == m_ownProcessIdentifier) return;

    const QString className =
        classPart(m_x->property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).value_or(QByteArray()));
    QString title;
    if (const auto name = m_x->property(window, m_netNameAtom, m_utf8Atom))
        title = QString::fromUtf8(*name);
    else if (const auto legacy = m_x->property(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY))
        title = QString::fromLocal8Bit(*legacy);

    ActivatedApplication application;
    application.bundleIdentifier = className;
    const QString name = !className.isEmpty() ? className : title;
    if (!name.isEmpty()) application.localizedName = name;
    application.processIdentifier = pid;
    if (onActivate) onActivate(application);
}
