#include "platform/linux/XcbOtherApplications.h"

#include "platform/linux/XcbConnection.h"

#include <xcb/xcb.h>

#include <cstring>

XcbOtherApplications::XcbOtherApplications(qint64 ownProcessIdentifier, QByteArray displayName)
    : m_ownProcessIdentifier(ownProcessIdentifier), m_displayName(std::move(displayName))
{
}

void XcbOtherApplications::hideOthers()
{
    const auto x = XcbConnection::open(m_displayName);
    if (!x) return;
    const quint32 clientList = x->internAtom("_NET_CLIENT_LIST");
    const quint32 pidAtom = x->internAtom("_NET_WM_PID");
    const quint32 changeState = x->internAtom("WM_CHANGE_STATE");
    const auto windows = x->property(x->root(), clientList, XCB_ATOM_WINDOW);
    if (!windows) return;
    for (qsizetype offset = 0; offset + 4 <= windows->size(); offset += 4) {
        quint32 window = 0;
        std::memcpy(&window, windows->constData() + offset, sizeof window);
        if (const auto pid = x->property(window, pidAtom, XCB_ATOM_CARDINAL); pid && pid->size() >= 4) {
            quint32 number = 0;
            std::memcpy(&number, pid->constData(), sizeof number);
            if (number == m_ownProcessIdentifier) continue;
        }
        // ICCCM: a client asks for iconic state with WM_CHANGE_STATE to the root.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = changeState;
        message.data.data32[0] = 3; // IconicState
        xcb_send_event(x->connection(), 0, x->root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        if (!m_hidden.contains(window)) m_hidden << window;
    }
    x->flush();
}

void XcbOtherApplications::showHidden()
{
    const auto x = XcbConnection::open(m_displayName);
    if (!x) return;
    // Mapping an iconified window asks the window manager to restore it.
    for (const quint32 window : std::as_const(m_hidden))
        xcb_map_window(x->connection(), window);
    m_hidden.clear();
    x->flush();
}
