#pragma once

#include <QHash>
#include <QList>
#include <QSet>

#include <deque>
#include <optional>

// The order in which waiting pieces of speech are synthesized. Every
// session's first piece comes before anyone's second (a listener waits for
// the first sound, not for the rest), in the order the sessions came; after
// that the sessions take turns, one piece each. A session's pieces are
// served in their own order and never two at once. Not thread-safe: the
// owner guards it.
class SynthesisScheduler {
public:
    // Queues `piece` behind the session's other waiting pieces.
    void add(quint64 session, quint64 piece);
    struct Turn {
        quint64 session = 0;
        quint64 piece = 0;
        bool operator==(const Turn&) const = default;
    };
    // The next piece to synthesize; its session gets no other until finished().
    std::optional<Turn> take();
    // The session's piece taken last is done.
    void finished(quint64 session);
    // The session is over: its waiting pieces go, and a session started
    // later under the same number counts as new.
    QList<quint64> endSession(quint64 session);

    bool isEmpty() const { return m_waiting.isEmpty(); }

private:
    std::optional<Turn> takeFrom(std::deque<quint64>& line);

    QHash<quint64, QList<quint64>> m_waiting; // pieces by session, in order
    QSet<quint64> m_served;                   // sessions that had a piece
    QSet<quint64> m_running;                  // sessions with a piece being synthesized
    std::deque<quint64> m_newcomers;          // sessions whose next piece is their first
    std::deque<quint64> m_turns;              // the others with pieces waiting, round robin
};
