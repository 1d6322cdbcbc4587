#pragma once

#include <QList>
#include <QtGlobal>

#include <optional>

// The stored hot-key form (mac virtual key code, Carbon modifier mask) in X11
// terms: the keysym of the key on a US layout and the core modifier bits.
namespace X11KeyMapping {

// X11 core modifier bits.
inline constexpr quint16 shiftMask = 1 << 0;
inline constexpr quint16 lockMask = 1 << 1;
inline constexpr quint16 controlMask = 1 << 2;
inline constexpr quint16 mod1Mask = 1 << 3; // Alt
inline constexpr quint16 mod2Mask = 1 << 4; // NumLock on most servers
inline constexpr quint16 mod4Mask = 1 << 6; // Super

// The keysym of a mac virtual key code: letters as lower-case keysyms,
// Delete as BackSpace, Forward Delete as Delete, Help as Insert, the keypad
// as KP_ keysyms. None for codes without a key here (the modifier keys
// themselves, the ISO section key, unknown codes).
std::optional<quint32> keysym(quint32 macKeyCode);

// Control → Control, Option → Mod1 (Alt), Command → Mod4 (Super),
// Shift → Shift; other bits are dropped.
quint16 modifierMask(quint32 carbonModifiers);

// Lock modifiers change the reported state but not the meaning of a press,
// so a grab is made once for every combination of Caps Lock and `numLock`.
QList<quint16> lockVariants(quint16 numLockMask);

} // namespace X11KeyMapping
