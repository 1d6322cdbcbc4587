#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <xcb/xcb.h>

class QSocketNotifier;

// A private connection to the X server, read on the main thread's event
// loop. Each platform service that watches or grabs something on the root
// window keeps its own, so that its events never mix with Qt's.
class XcbConnection {
public:
    // None when no X server is reachable (no DISPLAY, a Wayland or headless
    // session, a refused connection). An empty name means $DISPLAY.
    static std::unique_ptr<XcbConnection> open(const QByteArray& displayName = {});
    ~XcbConnection();

    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    xcb_connection_t* connection() const { return m_connection; }
    quint32 root() const { return m_root; }

    // Every event read from the server, in order; freed after the call.
    std::function<void(xcb_generic_event_t* event)> onEvent;
    // Takes the next event if the server has already sent it; the caller frees it.
    xcb_generic_event_t* takeQueuedEvent();

    quint32 internAtom(const char* name);
    // The whole value of a window property, or none when it is not set.
    std::optional<QByteArray> property(quint32 window, quint32 atom, quint32 type);
    // Sends what is buffered.
    void flush();
    // Handles every event that has arrived.
    void dispatchPending();
    // Waiting for a reply reads the events that came before it into xcb's
    // queue, where the socket no longer signals them: call after a round
    // trip so that they are handled on the next turn of the event loop.
    void dispatchQueuedLater();

private:
    XcbConnection(xcb_connection_t* connection, quint32 root);

    xcb_connection_t* m_connection;
    quint32 m_root;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
