#include "challenge/StreamingChallengeCloudVoice.h"

#include "speech/output/StreamingPCMPlayer.h"
#include "speech/output/VolcengineBidirectionalTTSClient.h"

StreamingChallengeCloudVoice::StreamingChallengeCloudVoice(std::shared_ptr<VolcengineBidirectionalTTSClient> client,
                                                           std::unique_ptr<StreamingPCMPlayer> player)
    : m_client(std::move(client)), m_player(std::move(player))
{
    std::weak_ptr<char> alive = m_alive;
    m_client->onAudioChunk = [this, alive](const QByteArray& pcm, const QUuid& token) {
        if (alive.expired() || !isCurrent(token)) return;
        m_player->enqueue(pcm);
    };
    m_client->onFinished = [this, alive](const QUuid& token) {
        // Everything has arrived; the player plays out what it holds.
        if (alive.expired() || !isCurrent(token)) return;
        m_session.reset();
    };
    m_client->onError = [this, alive](const VolcengineBidirectionalError& error, const QStringList&,
                                      const QUuid& token) {
        if (alive.expired() || !isCurrent(token)) return;
        // The reader re-reads the whole text with the system voice, so the
        // sentences handed back are not needed here.
        if (onError) onError(token, error.description());
    };
}

StreamingChallengeCloudVoice::~StreamingChallengeCloudVoice()
{
    m_client->onAudioChunk = nullptr;
    m_client->onFinished = nullptr;
    m_client->onError = nullptr;
    m_client->cancel();
}

std::optional<QUuid> StreamingChallengeCloudVoice::startSession(const QString& speaker)
{
    cancel();
    m_session = m_client->start(speaker);
    return m_session;
}

void StreamingChallengeCloudVoice::send(const QUuid& session, const QString& text)
{
    if (isCurrent(session)) m_client->sendText(text);
}

void StreamingChallengeCloudVoice::finish(const QUuid& session)
{
    if (isCurrent(session)) m_client->finish();
}

void StreamingChallengeCloudVoice::cancel()
{
    m_session.reset();
    m_client->cancel();
    m_player->stop();
}
