#pragma once

#include <QString>

#include <functional>
#include <map>
#include <mutex>

// In-process notifications: observers of a name are called synchronously, in
// the order they were added, on the thread that posts.
class NotificationCenter {
public:
    using Token = quint64;

    static NotificationCenter& shared();

    Token addObserver(const QString& name, std::function<void()> observer);
    void removeObserver(Token token);
    void post(const QString& name);

private:
    struct Entry {
        QString name;
        std::function<void()> observer;
    };
    std::mutex m_mutex;
    std::map<Token, Entry> m_observers;
    Token m_next = 1;
};
