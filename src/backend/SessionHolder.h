#pragma once

#include "backend/BackendSession.h"
#include "backend/SessionStore.h"

#include <mutex>
#include <optional>

// The signed-in session of this run, owned in one place and kept in memory.
// The secret store is read once at start (and again only when asked to
// reload); sign-in and sign-out write through to it. Everything that needs
// the token while the program talks (the voice sockets, the practice voice,
// diagnostics uploads) reads the memory copy, because the secret store can
// block for many seconds. Any thread.
class SessionHolder {
public:
    explicit SessionHolder(SessionStore store) : m_store(std::move(store)) {}

    SessionHolder(const SessionHolder&) = delete;
    SessionHolder& operator=(const SessionHolder&) = delete;

    // The session in memory; never touches the secret store.
    std::optional<BackendSession> current() const;
    // Reads the secret store and keeps what it holds. Slow.
    std::optional<BackendSession> reload();
    // What the secret store holds, leaving the memory copy as it is. Slow:
    // only for a user's action, such as filling in the login window.
    std::optional<BackendSession> stored() const { return m_store.current(); }
    // Kept in memory for this run even when the store refuses it.
    Result<Unit, KeychainError> save(const BackendSession& session);
    void clear();

private:
    SessionStore m_store;
    mutable std::mutex m_lock;
    std::optional<BackendSession> m_session;
};
