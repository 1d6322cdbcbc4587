#pragma once

#include <QtGlobal>

#include <functional>

// System-wide key combinations, identified by a number the caller chooses.
// Key codes are mac virtual key codes and modifiers Carbon masks (command
// 0x100, shift 0x200, option 0x800, control 0x1000): the stored form, which
// each platform maps to its own keys.
class HotKeyRegistrar {
public:
    virtual ~HotKeyRegistrar() = default;

    // Called on the main thread's event loop with the identifier of the
    // combination that was pressed.
    using PressHandler = std::function<void(quint32 identifier)>;

    // False when the platform refuses: the combination is held by the system
    // or another application, the key does not exist, or there is no window
    // system. A refused combination leaves nothing registered.
    virtual bool registerHotKey(quint32 keyCode, quint32 modifiers, quint32 identifier, PressHandler onPress) = 0;
    // Unknown identifiers are ignored.
    virtual void unregisterHotKey(quint32 identifier) = 0;
};
