#pragma once

#include "backend/SessionHolder.h"
#include "challenge/ChallengeSessionPresence.h"

// A signed-in session is present when this run has one; asked afresh every
// time (from memory), so signing in or out takes effect with the next text.
class StoredSessionPresence : public ChallengeSessionPresence {
public:
    explicit StoredSessionPresence(std::shared_ptr<const SessionHolder> sessions) : m_sessions(std::move(sessions)) {}
    bool hasStoredSession() const override { return m_sessions->current().has_value(); }

private:
    std::shared_ptr<const SessionHolder> m_sessions;
};
