#pragma once

#include "platform/HotKeyRegistrar.h"

#include <QList>
#include <QMap>

#include <utility>

// Registrations held in memory. A test refuses combinations with `refuse`
// (as if another application held them) and presses them with `press`.
class FakeHotKeyRegistrar : public HotKeyRegistrar {
public:
    struct Registration {
        quint32 keyCode = 0;
        quint32 modifiers = 0;
        quint32 identifier = 0;
        PressHandler onPress;
    };

    bool registerHotKey(quint32 keyCode, quint32 modifiers, quint32 identifier, PressHandler onPress) override
    {
        ++registerAttempts;
        if (refused.contains({keyCode, modifiers}) || isRegistered(keyCode, modifiers)) return false;
        registrations.insert(identifier, Registration{keyCode, modifiers, identifier, std::move(onPress)});
        return true;
    }
    void unregisterHotKey(quint32 identifier) override { registrations.remove(identifier); }

    void refuse(quint32 keyCode, quint32 modifiers) { refused.append({keyCode, modifiers}); }
    bool isRegistered(quint32 keyCode, quint32 modifiers) const
    {
        for (const auto& r : registrations)
            if (r.keyCode == keyCode && r.modifiers == modifiers) return true;
        return false;
    }
    // Delivers a press to the registered combination, if any; true when one was.
    bool press(quint32 keyCode, quint32 modifiers) const
    {
        for (const auto& r : registrations) {
            if (r.keyCode == keyCode && r.modifiers == modifiers) {
                if (r.onPress) r.onPress(r.identifier);
                return true;
            }
        }
        return false;
    }

    QMap<quint32, Registration> registrations;
    QList<std::pair<quint32, quint32>> refused;
    int registerAttempts = 0;
};
