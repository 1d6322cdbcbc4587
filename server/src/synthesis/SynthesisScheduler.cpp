#include "synthesis/SynthesisScheduler.h"

#include <algorithm>

void SynthesisScheduler::add(quint64 session, quint64 piece)
{
    QList<quint64>& waiting = m_waiting[session];
    waiting << piece;
    if (waiting.size() > 1) return; // already in a line
    if (m_served.contains(session)) {
        if (!m_running.contains(session)) m_turns.push_back(session);
    } else if (std::find(m_newcomers.begin(), m_newcomers.end(), session) == m_newcomers.end()) {
        m_newcomers.push_back(session);
    }
}

std::optional<SynthesisScheduler::Turn> SynthesisScheduler::takeFrom(std::deque<quint64>& line)
{
    const auto it = std::find_if(line.begin(), line.end(), [this](quint64 s) { return !m_running.contains(s); });
    if (it == line.end()) return std::nullopt;
    const quint64 session = *it;
    line.erase(it);
    QList<quint64>& waiting = m_waiting[session];
    const Turn turn{session, waiting.takeFirst()};
    if (waiting.isEmpty()) m_waiting.remove(session);
    m_served.insert(session);
    m_running.insert(session);
    return turn;
}

std::optional<SynthesisScheduler::Turn> SynthesisScheduler::take()
{
    if (auto turn = takeFrom(m_newcomers)) return turn;
    return takeFrom(m_turns);
}

void SynthesisScheduler::finished(quint64 session)
{
    if (!m_running.remove(session)) return;
    // Its next piece waits for its turn behind the others.
    if (m_waiting.contains(session)) m_turns.push_back(session);
}

QList<quint64> SynthesisScheduler::endSession(quint64 session)
{
    const QList<quint64> dropped = m_waiting.take(session);
    m_served.remove(session);
    m_running.remove(session);
    for (auto* line : {&m_newcomers, &m_turns})
        line->erase(std::remove(line->begin(), line->end(), session), line->end());
    return dropped;
}
