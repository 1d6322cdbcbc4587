#include "speech/output/VoiceFailover.h"

VoiceFailover::Route VoiceFailover::route() const
{
    if (m_failedOver) return Route::systemVoice;
    if (m_started && m_failed) return Route::failOver;
    if (m_started) return Route::send;
    return Route::start;
}

void VoiceFailover::sessionStarted(const QUuid& token)
{
    m_token = token;
    m_started = true;
    m_open = true;
}

bool VoiceFailover::sessionFinished(const QUuid& token)
{
    if (!isCurrent(token)) return false;
    m_open = false;
    return true;
}

bool VoiceFailover::sessionFailed(const QUuid& token)
{
    if (!isCurrent(token)) return false;
    m_failed = true;
    m_open = false;
    return true;
}

void VoiceFailover::endSession()
{
    m_token = QUuid::createUuid();
    m_open = false;
}

bool VoiceFailover::failOver()
{
    return !std::exchange(m_failedOver, true);
}

void VoiceFailover::reset()
{
    *this = VoiceFailover();
}
