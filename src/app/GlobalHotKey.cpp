#include "app/GlobalHotKey.h"

#include "core/HotKeyCodes.h"
#include "platform/HotKeyRegistrar.h"
#include "platform/Queue.h"
#include "platform/Settings.h"

#include <QRandomGenerator>

#include <limits>

namespace {

// A value that does not fit an unsigned 32-bit number counts as missing.
std::optional<quint32> storedUInt32(const Settings& settings, const QString& key)
{
    const auto value = settings.optionalInteger(key);
    if (!value || *value < 0 || *value > qint64(std::numeric_limits<quint32>::max())) return std::nullopt;
    return quint32(*value);
}

} // namespace

GlobalHotKey::GlobalHotKey(std::shared_ptr<HotKeyRegistrar> registrar, quint32 keyCode, quint32 modifiers)
    : m_registrar(std::move(registrar)), m_keyCode(keyCode), m_modifiers(modifiers), m_identifier(randomIdentifier())
{
}

std::shared_ptr<GlobalHotKey> GlobalHotKey::create(std::shared_ptr<HotKeyRegistrar> registrar,
                                                   std::shared_ptr<MainQueue> mainQueue, quint32 keyCode,
                                                   quint32 modifiers, std::function<void()> handler)
{
    if (!registrar) return nullptr;
    std::shared_ptr<GlobalHotKey> hotKey(new GlobalHotKey(registrar, keyCode, modifiers));
    const quint32 identifier = hotKey->m_identifier;
    auto onPress = [identifier, mainQueue, handler = std::move(handler)](quint32 pressed) {
        // Another registration's press is none of ours.
        if (pressed != identifier || !handler) return;
        if (mainQueue)
            mainQueue->post(handler);
        else
            handler();
    };
    if (!registrar->registerHotKey(keyCode, modifiers, identifier, std::move(onPress))) return nullptr;
    hotKey->m_registered = true;
    return hotKey;
}

GlobalHotKey::~GlobalHotKey()
{
    if (m_registered) m_registrar->unregisterHotKey(m_identifier);
}

quint32 GlobalHotKey::savedKeyCode(const Settings& settings)
{
    return storedUInt32(settings, keyCodeKey).value_or(HotKeyCodes::defaultKeyCode);
}

quint32 GlobalHotKey::savedModifiers(const Settings& settings)
{
    const quint32 known = storedUInt32(settings, modifiersKey).value_or(0) & HotKeyCodes::allModifiersMask;
    return known != 0 ? known : HotKeyCodes::defaultModifiers;
}

void GlobalHotKey::save(Settings& settings, quint32 keyCode, quint32 modifiers)
{
    settings.setInteger(keyCodeKey, keyCode);
    settings.setInteger(modifiersKey, modifiers);
    settings.sync();
}

QString GlobalHotKey::label(quint32 keyCode, quint32 modifiers)
{
    return HotKeyCodes::label(keyCode, modifiers);
}

quint32 GlobalHotKey::randomIdentifier()
{
    // Rejecting 0 keeps the other values equally likely.
    quint32 value = 0;
    while (value == 0)
        value = QRandomGenerator::global()->generate();
    return value;
}
