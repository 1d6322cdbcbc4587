#pragma once

#include <QString>

#include <functional>
#include <memory>

class HotKeyRegistrar;
class MainQueue;
class Settings;

// One registered system-wide key combination and what a press does. The
// combination is registered for as long as the object lives; dropping the
// last reference unregisters it. Main thread only.
class GlobalHotKey {
public:
    static inline const QString keyCodeKey = QStringLiteral("globalHotkeyKeyCode");
    static inline const QString modifiersKey = QStringLiteral("globalHotkeyModifiers");
    // The identity handed to the platform is the pair (signature, identifier).
    static constexpr quint32 signature = 0x56584248; // "VXBH"

    // Registers the combination; none when the platform refuses. Each press
    // runs `handler` asynchronously on `mainQueue`, after the platform's
    // event has been handled.
    static std::shared_ptr<GlobalHotKey> create(std::shared_ptr<HotKeyRegistrar> registrar,
                                                std::shared_ptr<MainQueue> mainQueue, quint32 keyCode,
                                                quint32 modifiers, std::function<void()> handler);
    ~GlobalHotKey();

    GlobalHotKey(const GlobalHotKey&) = delete;
    GlobalHotKey& operator=(const GlobalHotKey&) = delete;

    quint32 keyCode() const { return m_keyCode; }
    quint32 modifiers() const { return m_modifiers; }
    // Drawn at creation from 1 … 4294967295.
    quint32 identifier() const { return m_identifier; }

    // The stored combination; a missing or unreadable value gives the
    // default (Space; Control + Option). Modifiers keep only the four known
    // bits, and none left means the default.
    static quint32 savedKeyCode(const Settings& settings);
    static quint32 savedModifiers(const Settings& settings);
    static void save(Settings& settings, quint32 keyCode, quint32 modifiers);

    // "Control + Option + 空格".
    static QString label(quint32 keyCode, quint32 modifiers);

    // Uniform over 1 … 4294967295; never 0.
    static quint32 randomIdentifier();

private:
    GlobalHotKey(std::shared_ptr<HotKeyRegistrar> registrar, quint32 keyCode, quint32 modifiers);

    std::shared_ptr<HotKeyRegistrar> m_registrar;
    quint32 m_keyCode;
    quint32 m_modifiers;
    quint32 m_identifier;
    bool m_registered = false;
};
