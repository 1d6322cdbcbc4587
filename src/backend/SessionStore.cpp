#include "backend/SessionStore.h"

std::optional<BackendSession> SessionStore::current() const
{
    const auto token = m_keychain.read(tokenAccount);
    if (!token || token->isEmpty()) return std::nullopt;
    return BackendSession{*token, m_keychain.read(emailAccount).value_or(QString())};
}

Result<Unit, KeychainError> SessionStore::save(const BackendSession& session) const
{
    auto token = m_keychain.save(session.token, tokenAccount);
    if (!token.ok()) return token;
    return m_keychain.save(session.email, emailAccount);
}

void SessionStore::clear() const
{
    m_keychain.remove(tokenAccount);
    m_keychain.remove(emailAccount);
}
