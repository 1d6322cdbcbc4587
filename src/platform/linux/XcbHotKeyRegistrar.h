#pragma once

#include "platform/HotKeyRegistrar.h"

#include <QByteArray>
#include <QList>

#include <memory>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

class XcbConnection;

// Global hot keys on X11: each combination is grabbed on the root window,
// once per Caps Lock / NumLock state, on a private connection. A grab that
// another client already holds is refused by the server, and so is the
// registration. Without an X server every registration fails.
class XcbHotKeyRegistrar : public HotKeyRegistrar {
public:
    // An empty name means $DISPLAY.
    explicit XcbHotKeyRegistrar(const QByteArray& displayName = {});
    ~XcbHotKeyRegistrar() override;

    bool isConnected() const { return m_x != nullptr; }

    bool registerHotKey(quint32 keyCode, quint32 modifiers, quint32 identifier, PressHandler onPress) override;
    void unregisterHotKey(quint32 identifier) override;

private:
    struct Grab {
        quint32 identifier = 0;
        QList<quint8> keycodes;
        quint16 modifiers = 0;
        PressHandler onPress;
    };

    void handleEvent(xcb_generic_event_t* event);
    QList<quint8> keycodesFor(quint32 keysym) const;
    quint16 findNumLockMask() const;
    void ungrab(const QList<quint8>& keycodes, quint16 modifiers);

    std::unique_ptr<XcbConnection> m_x;
    xcb_key_symbols_t* m_symbols = nullptr;
    quint16 m_numLockMask = 0;
    QList<Grab> m_grabs;
};
