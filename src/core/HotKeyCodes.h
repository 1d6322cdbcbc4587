#pragma once

#include <QString>
#include <Qt>

#include <optional>

// The stored form of a hot key: a mac virtual key code and a Carbon modifier
// mask. These tables turn Qt key events into that form and name it for the
// user.
namespace HotKeyCodes {

inline constexpr quint32 commandMask = 0x100;
inline constexpr quint32 shiftMask = 0x200;
inline constexpr quint32 optionMask = 0x800;
inline constexpr quint32 controlMask = 0x1000;
inline constexpr quint32 allModifiersMask = commandMask | shiftMask | optionMask | controlMask; // 0x1B00

// The default combination: Control + Option + Space.
inline constexpr quint32 defaultKeyCode = 49;
inline constexpr quint32 defaultModifiers = controlMask | optionMask; // 6144

// The name of one key: "Return", "空格", "F5", "←", "K", "=" … or "键 <code>".
QString keyName(quint32 keyCode);

// "Control + Option + 空格": the modifiers present, in the order Control,
// Option, Command, Shift, then the key, joined by " + ".
QString label(quint32 keyCode, quint32 modifiers);

// The mac virtual key code of a Qt key, or none when the key has no place on
// the US-ANSI keyboard. Shifted symbols map to the key that prints them
// ("!" is the 1 key), so Shift + 1 records as the 1 key with Shift held.
// Keypad keys are told apart by Qt::KeypadModifier.
std::optional<quint32> macKeyCode(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Modifier keys themselves (Shift, Control, Option, Command, Caps Lock, Fn)
// have codes 54 to 63.
bool isModifierKey(quint32 keyCode);

// Carbon mask of the held modifiers: Ctrl → control, Alt → option,
// Meta (Super) → command, Shift → shift. Other flags are dropped.
quint32 carbonModifiers(Qt::KeyboardModifiers modifiers);

} // namespace HotKeyCodes
