#pragma once

#include "backend/BackendSession.h"
#include "backend/KeychainStore.h"

#include <optional>

// The signed-in session as kept in the secret store: the token and the
// e-mail as two items. Nothing caches it; ask `current()` when it is needed.
class SessionStore {
public:
    static inline const QString tokenAccount = QStringLiteral("backend-session-token");
    static inline const QString emailAccount = QStringLiteral("backend-session-email");

    explicit SessionStore(KeychainStore keychain) : m_keychain(std::move(keychain)) {}
    static SessionStore shared() { return SessionStore(KeychainStore::shared()); }

    // A session when a non-empty token is stored; the e-mail may be empty.
    std::optional<BackendSession> current() const;

    // Token first, then e-mail; a token already written stays when the
    // e-mail fails.
    Result<Unit, KeychainError> save(const BackendSession& session) const;
    // Token first, then e-mail.
    void clear() const;

private:
    KeychainStore m_keychain;
};
