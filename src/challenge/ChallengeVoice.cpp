#include "challenge/ChallengeVoice.h"

#include "challenge/ChallengeCloudVoice.h"
#include "challenge/ChallengeSessionPresence.h"
#include "challenge/ChallengeSystemVoice.h"
#include "core/AppLog.h"

ChallengeVoice::ChallengeVoice(std::shared_ptr<ChallengeSessionPresence> session,
                               std::shared_ptr<ChallengeCloudVoice> cloud, std::shared_ptr<ChallengeSystemVoice> system,
                               std::function<QString()> speaker)
    : m_session(std::move(session)), m_cloud(std::move(cloud)), m_system(std::move(system)),
      m_speaker(std::move(speaker))
{
    std::weak_ptr<char> alive = m_alive;
    m_cloud->onError = [this, alive](const QUuid& session, const QString& error) {
        if (alive.expired()) return;
        // A report of a session that was stopped, replaced or given up is stale.
        if (!m_failover.sessionFailed(session)) return;
        AppLog::log(QStringLiteral("闯关语音：豆包 TTS 失败：") + error);
        failOverToSystem();
    };
}

ChallengeVoice::~ChallengeVoice()
{
    if (m_cloud) m_cloud->onError = nullptr;
}

bool ChallengeVoice::isEnhancedVoiceAvailable() const
{
    return m_session->hasStoredSession();
}

void ChallengeVoice::speak(const QString& text)
{
    stop();
    m_text = text;
    if (!isEnhancedVoiceAvailable()) {
        m_system->speak(text, ChallengeSystemVoice::Style{});
        return;
    }
    const auto session = m_cloud->startSession(m_speaker ? m_speaker() : QString());
    if (!session) {
        failOverToSystem();
        return;
    }
    m_failover.sessionStarted(*session);
    AppLog::log(QStringLiteral("闯关语音：使用豆包双向流式 TTS"));
    m_cloud->send(*session, text);
    // The send may already have failed over.
    if (m_failover.isCurrent(*session)) m_cloud->finish(*session);
}

void ChallengeVoice::failOverToSystem()
{
    if (!m_failover.failOver()) return;
    m_failover.endSession();
    m_cloud->cancel();
    AppLog::log(QStringLiteral("闯关语音：改用系统语音接读"));
    m_system->speak(m_text, ChallengeSystemVoice::Style{});
}

void ChallengeVoice::stop()
{
    m_failover.reset();
    m_cloud->cancel();
    m_system->stop();
}
