#include "backend/SessionHolder.h"

std::optional<BackendSession> SessionHolder::current() const
{
    std::lock_guard guard(m_lock);
    return m_session;
}

std::optional<BackendSession> SessionHolder::reload()
{
    // Read outside the lock: readers of the memory copy must not wait for it.
    std::optional<BackendSession> stored = m_store.current();
    std::lock_guard guard(m_lock);
    m_session = stored;
    return stored;
}

Result<Unit, KeychainError> SessionHolder::save(const BackendSession& session)
{
    {
        std::lock_guard guard(m_lock);
        m_session = session;
    }
    return m_store.save(session);
}

void SessionHolder::clear()
{
    {
        std::lock_guard guard(m_lock);
        m_session.reset();
    }
    m_store.clear();
}
