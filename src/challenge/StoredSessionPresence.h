#pragma once

#include "backend/SessionStore.h"
#include "challenge/ChallengeSessionPresence.h"

// A signed-in session is present when the secret store holds one; asked
// afresh every time, so signing in or out takes effect with the next text.
class StoredSessionPresence : public ChallengeSessionPresence {
public:
    explicit StoredSessionPresence(SessionStore sessions) : m_sessions(std::move(sessions)) {}
    bool hasStoredSession() const override { return m_sessions.current().has_value(); }

private:
    SessionStore m_sessions;
};
