#include "platform/linux/XcbHotKeyRegistrar.h"

#include "platform/linux/XcbConnection.h"
#include "platform/X11KeyMapping.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#define XK_MISCELLANY
#include <X11/keysymdef.h>

#include <cstdlib>
#include <optional>

XcbHotKeyRegistrar::XcbHotKeyRegistrar(const QByteArray& displayName) : m_x(XcbConnection::open(displayName))
{
    if (!m_x) return;
    m_symbols = xcb_key_symbols_alloc(m_x->connection());
    m_numLockMask = findNumLockMask();
    m_x->onEvent = [this](xcb_generic_event_t* event) { handleEvent(event); };
}

XcbHotKeyRegistrar::~XcbHotKeyRegistrar()
{
    if (!m_x) return;
    for (const Grab& grab : std::as_const(m_grabs))
        ungrab(grab.keycodes, grab.modifiers);
    m_x->flush();
    if (m_symbols) xcb_key_symbols_free(m_symbols);
}

QList<quint8> XcbHotKeyRegistrar::keycodesFor(quint32 keysym) const
{
    QList<quint8> keycodes;
    xcb_keycode_t* found = xcb_key_symbols_get_keycode(m_symbols, keysym);
    if (!found) return keycodes;
    for (xcb_keycode_t* k = found; *k != XCB_NO_SYMBOL; ++k)
        if (!keycodes.contains(*k)) keycodes << *k;
    std::free(found);
    return keycodes;
}

quint16 XcbHotKeyRegistrar::findNumLockMask() const
{
    const QList<quint8> numLockKeys = keycodesFor(XK_Num_Lock);
    quint16 mask = 0;
    auto cookie = xcb_get_modifier_mapping(m_x->connection());
    if (xcb_get_modifier_mapping_reply_t* reply = xcb_get_modifier_mapping_reply(m_x->connection(), cookie, nullptr)) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
        const int perModifier = reply->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8 && !mask; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = codes[modifier * perModifier + i];
                if (code != 0 && numLockKeys.contains(code)) {
                    mask = quint16(1 << modifier);
                    break;
                }
            }
        }
        std::free(reply);
    }
    // Servers without a NumLock key still commonly report it as Mod2.
    return mask ? mask : X11KeyMapping::mod2Mask;
}

bool XcbHotKeyRegistrar::registerHotKey(quint32 keyCode, quint32 modifiers, quint32 identifier, PressHandler onPress)
{
    if (!m_x) return false;
    const auto keysym = X11KeyMapping::keysym(keyCode);
    if (!keysym) return false;
    const QList<quint8> keycodes = keycodesFor(*keysym);
    if (keycodes.isEmpty()) return false;
    const quint16 mask = X11KeyMapping::modifierMask(modifiers);

    // Send every grab first, then read the answers: the server refuses with
    // BadAccess a grab that another client holds.
    QList<xcb_void_cookie_t> cookies;
    for (const quint8 keycode : keycodes) {
        for (const quint16 variant : X11KeyMapping::lockVariants(m_numLockMask)) {
            cookies << xcb_grab_key_checked(m_x->connection(), 1, m_x->root(), quint16(mask | variant), keycode,
                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        }
    }
    bool refused = false;
    for (const auto cookie : std::as_const(cookies)) {
        if (xcb_generic_error_t* error = xcb_request_check(m_x->connection(), cookie)) {
            refused = true;
            std::free(error);
        }
    }
    if (refused) {
        // Ungrabbing releases only this client's grabs; the other client keeps its own.
        ungrab(keycodes, mask);
        m_x->flush();
        return false;
    }
    m_grabs << Grab{identifier, keycodes, mask, std::move(onPress)};
    m_x->dispatchQueuedLater();
    return true;
}

void XcbHotKeyRegistrar::unregisterHotKey(quint32 identifier)
{
    for (qsizetype i = 0; i < m_grabs.size(); ++i) {
        if (m_grabs[i].identifier != identifier) continue;
        const Grab grab = m_grabs.takeAt(i);
        // Another registration may share the key (a second hot key object for
        // the same combination during a change); keep its grab.
        bool shared = false;
        for (const Grab& other : std::as_const(m_grabs))
            shared = shared || (other.keycodes == grab.keycodes && other.modifiers == grab.modifiers);
        if (!shared) ungrab(grab.keycodes, grab.modifiers);
        m_x->flush();
        return;
    }
}

void XcbHotKeyRegistrar::ungrab(const QList<quint8>& keycodes, quint16 modifiers)
{
    std::optional<xcb_void_cookie_t> last;
    for (const quint8 keycode : keycodes)
        for (const quint16 variant : X11KeyMapping::lockVariants(m_numLockMask))
            last = xcb_ungrab_key_checked(m_x->connection(), keycode, m_x->root(), quint16(modifiers | variant));
    // Wait for the server: once this returns, another client may grab the key.
    if (last) std::free(xcb_request_check(m_x->connection(), *last));
    m_x->dispatchQueuedLater();
}

void XcbHotKeyRegistrar::handleEvent(xcb_generic_event_t* event)
{
    const quint8 type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        auto* mapping = reinterpret_cast<xcb_mapping_notify_event_t*>(event);
        xcb_refresh_keyboard_mapping(m_symbols, mapping);
        return;
    }
    if (type == XCB_KEY_RELEASE) {
        // Auto-repeat sends a release and a press with the same time stamp
        // while the key stays down; holding the combination is one press.
        auto* release = reinterpret_cast<xcb_key_release_event_t*>(event);
        if (xcb_generic_event_t* next = m_x->takeQueuedEvent()) {
            const auto* press = reinterpret_cast<xcb_key_press_event_t*>(next);
            const bool repeat = (next->response_type & 0x7f) == XCB_KEY_PRESS && press->detail == release->detail &&
                                press->time == release->time;
            if (!repeat) handleEvent(next);
            std::free(next);
        }
        return;
    }
    if (type != XCB_KEY_PRESS) return;
    auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
    const quint16 coreModifiers = 0xff & ~(X11KeyMapping::lockMask | m_numLockMask);
    const quint16 held = press->state & coreModifiers;
    for (const Grab& grab : std::as_const(m_grabs)) {
        if (grab.modifiers == held && grab.keycodes.contains(press->detail)) {
            // Copy first: the handler may unregister and so change m_grabs.
            const PressHandler onPress = grab.onPress;
            const quint32 identifier = grab.identifier;
            if (onPress) onPress(identifier);
            return;
        }
    }
}
