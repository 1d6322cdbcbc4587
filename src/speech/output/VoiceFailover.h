#pragma once

#include <QUuid>

#include <utility>

// Which voice takes the next text of one spoken turn: the streaming cloud
// voice while its session works, the system voice once the turn has failed
// over, for the rest of that turn. It also tells which cloud reports still
// count: only those stamped with this turn's session token. Both the answer
// speaker and the practice task reader decide through it; what they speak
// and say on a fail-over is theirs. Main thread.
class VoiceFailover {
public:
    enum class Route {
        systemVoice, // failed over earlier in this turn
        failOver,    // the session failed before this text came; it would drop it
        send,        // into the open session
        start,       // no session yet: start one, then sessionStarted() or failOver()
    };

    Route route() const;

    void sessionStarted(const QUuid& token);
    // Whether a report carrying `token` belongs to this turn's session.
    bool isCurrent(const QUuid& token) const { return token == m_token; }
    // The session ended normally; false for a report of another session.
    bool sessionFinished(const QUuid& token);
    // The session failed; false for a report of another session.
    bool sessionFailed(const QUuid& token);
    // The session was cancelled: none of its reports count any more.
    void endSession();

    // The rest of the turn goes to the system voice; false when it already did.
    bool failOver();
    bool hasFailedOver() const { return m_failedOver; }

    // A session was started in this turn and has not ended yet.
    bool isSessionOpen() const { return m_open; }
    // A session was started in this turn and has not failed: it still waits
    // for the end of the text.
    bool isSessionWorking() const { return m_started && !m_failed; }

    // A new turn; a fresh token makes every late report of the old session miss.
    void reset();

private:
    QUuid m_token = QUuid::createUuid();
    bool m_started = false;
    bool m_failed = false;
    bool m_open = false;
    bool m_failedOver = false;
};
