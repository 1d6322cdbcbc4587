#include "platform/NotificationCenter.h"

#include <vector>

NotificationCenter& NotificationCenter::shared()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, std::function<void()> observer)
{
    std::lock_guard lock(m_mutex);
    const Token token = m_next++;
    m_observers.emplace(token, Entry{name, std::move(observer)});
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::lock_guard lock(m_mutex);
    m_observers.erase(token);
}

void NotificationCenter::post(const QString& name)
{
    // Observers may add or remove observers while being notified, so call a
    // copy taken outside the lock.
    std::vector<std::function<void()>> toCall;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [token, entry] : m_observers) {
            if (entry.name == name) toCall.push_back(entry.observer);
        }
    }
    for (auto& observer : toCall) observer();
}
