#include "platform/linux/XcbConnection.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>

std::unique_ptr<XcbConnection> XcbConnection::open(const QByteArray& displayName)
{
    if (displayName.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY")) return nullptr;
    int screenNumber = 0;
    xcb_connection_t* connection =
        xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection) xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<XcbConnection>(new XcbConnection(connection, screens.data->root));
}

XcbConnection::XcbConnection(xcb_connection_t* connection, quint32 root) : m_connection(connection), m_root(root)
{
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { dispatchPending(); });
}

XcbConnection::~XcbConnection()
{
    m_notifier.reset();
    xcb_disconnect(m_connection);
}

void XcbConnection::dispatchPending()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        if (onEvent) onEvent(event);
        std::free(event);
    }
    if (xcb_connection_has_error(m_connection)) {
        // The server went away; nothing more will arrive.
        m_notifier->setEnabled(false);
    }
}

void XcbConnection::dispatchQueuedLater()
{
    QMetaObject::invokeMethod(
        m_notifier.get(), [this] { dispatchPending(); }, Qt::QueuedConnection);
}

xcb_generic_event_t* XcbConnection::takeQueuedEvent()
{
    return xcb_poll_for_queued_event(m_connection);
}

void XcbConnection::flush()
{
    xcb_flush(m_connection);
}

quint32 XcbConnection::internAtom(const char* name)
{
    const auto cookie = xcb_intern_atom(m_connection, 0, quint16(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(m_connection, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const quint32 atom = reply->atom;
    std::free(reply);
    return atom;
}

std::optional<QByteArray> XcbConnection::property(quint32 window, quint32 atom, quint32 type)
{
    if (atom == XCB_ATOM_NONE) return std::nullopt;
    // Long enough for any name or class; longer values are cut.
    const auto cookie = xcb_get_property(m_connection, 0, window, atom, type, 0, 4096);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(m_connection, cookie, nullptr);
    if (!reply) return std::nullopt;
    std::optional<QByteArray> value;
    if (reply->type != XCB_ATOM_NONE) {
        const int bytes = xcb_get_property_value_length(reply);
        value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), bytes);
    }
    std::free(reply);
    return value;
}
