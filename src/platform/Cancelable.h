#pragma once

#include <atomic>
#include <memory>

// Handle of a one-shot scheduled item. Copies share the same item; cancelling
// any of them keeps the item from running if it has not started yet.
class Cancelable {
public:
    Cancelable() = default;

    static Cancelable make() { return Cancelable(std::make_shared<std::atomic<bool>>(false)); }

    void cancel() const
    {
        if (m_cancelled) m_cancelled->store(true);
    }
    bool isCancelled() const { return !m_cancelled || m_cancelled->load(); }
    bool isValid() const { return bool(m_cancelled); }

private:
    explicit Cancelable(std::shared_ptr<std::atomic<bool>> flag) : m_cancelled(std::move(flag)) {}
    std::shared_ptr<std::atomic<bool>> m_cancelled;
};
