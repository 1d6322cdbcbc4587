#include "assistant/AnswerSpeaker.h"

#include "assistant/SpokenText.h"
#include "assistant/Weakly.h"
#include "backend/SessionHolder.h"
#include "core/AppLog.h"
#include "platform/AudioFilePlayer.h"
#include "platform/Queue.h"
#include "platform/Settings.h"
#include "speech/output/StreamingPCMPlayer.h"
#include "speech/output/SystemVoice.h"
#include "speech/output/VoiceProvider.h"
#include "speech/output/VolcengineBidirectionalTTSClient.h"

#include <algorithm>

namespace {

const QString kPreviewUnavailable = QStringLiteral("当前声音的试听暂时不可用。");
const QString kCloudVoiceFailedNotice = QStringLiteral("增强语音暂时不可用，剩余内容已改用系统语音。");

} // namespace

std::shared_ptr<AnswerSpeaker> AnswerSpeaker::create(Dependencies dependencies)
{
    std::shared_ptr<AnswerSpeaker> speaker(new AnswerSpeaker(std::move(dependencies)));
    speaker->wire();
    return speaker;
}

AnswerSpeaker::AnswerSpeaker(Dependencies dependencies) : m_deps(std::move(dependencies))
{
    if (!m_deps.previewURL) {
        m_deps.previewURL = [](AssistantVoiceStyle style) { return AssistantVoiceStyles::previewURL(style); };
    }
}

AnswerSpeaker::~AnswerSpeaker() = default;

void AnswerSpeaker::wire()
{
    const std::weak_ptr<AnswerSpeaker> weak = weak_from_this();
    VolcengineBidirectionalTTSClient& tts = *m_deps.bidirectionalTTS;
    tts.onSessionReady = weakly(weak, [](AnswerSpeaker& s, const QUuid& token) { s.bidirectionalReady(token); });
    tts.onAudioChunk = weakly(
        weak, [](AnswerSpeaker& s, const QByteArray& pcm, const QUuid& token) { s.bidirectionalAudio(pcm, token); });
    tts.onFinished = weakly(weak, [](AnswerSpeaker& s, const QUuid& token) { s.bidirectionalFinished(token); });
    tts.onError =
        weakly(weak, [](AnswerSpeaker& s, const VolcengineBidirectionalError& error, const QStringList& unplayed,
                        const QUuid& token) { s.bidirectionalError(error, unplayed, token); });
    m_deps.pcmPlayer->onStarted = weakly(weak, [](AnswerSpeaker& s) {
        if (!s.m_isTurnCurrent) return;
        s.firstVoiceStarted();
        if (s.onVoiceStarted) s.onVoiceStarted(Voice::cloud);
    });
    m_deps.pcmPlayer->onPlaybackIdle = weakly(weak, [](AnswerSpeaker& s) {
        if (!s.m_isTurnCurrent) return;
        s.pumpSpeech();
        s.reportIfQuiet();
    });
    // The synthesizer's events are handed over through the main queue, after
    // the stop that caused them has finished resetting the turn.
    SpeechSynthesizer& synthesizer = *m_deps.speechSynthesizer;
    const auto main = m_deps.mainQueue;
    synthesizer.onStart = [weak, main](SpeechSynthesizer::UtteranceID id) {
        main->post(weakly(weak, [id](AnswerSpeaker& s) { s.systemUtteranceStarted(id); }));
    };
    const auto ended = [weak, main](SpeechSynthesizer::UtteranceID id) {
        main->post(weakly(weak, [id](AnswerSpeaker& s) { s.systemUtteranceEnded(id); }));
    };
    synthesizer.onFinish = ended;
    synthesizer.onCancel = ended;
}

// MARK: - The turn

void AnswerSpeaker::beginTurn(const std::optional<QDateTime>& startedAt)
{
    m_isTurnCurrent = true;
    m_turnStartedAt = startedAt;
    m_didLogFirstVoice = false;
    m_speechSplitter = SpeechSplitter{QString(), 20};
    m_didLogFirstBidirectionalChunk = false;
    resetSession();
    openCloudSessionAhead();
}

// The cloud voice connects while the answer is still being written, and the
// sound output opens, so the first sentence waits for neither.
void AnswerSpeaker::openCloudSessionAhead()
{
    if (storedVoiceProvider(*m_deps.settings) == VoiceProvider::system || !m_deps.sessions->current()) return;
    if (m_failover.route() != VoiceFailover::Route::start) return;
    m_deps.pcmPlayer->prepare();
    // Without an endpoint nothing opens; the first sentence tries again and says why it cannot.
    if (startCloudSession()) m_sessionOpenedAhead = true;
}

bool AnswerSpeaker::startCloudSession()
{
    const QString speaker = AssistantVoiceStyles::voiceTypeID(AssistantVoiceStyles::stored(*m_deps.settings));
    const auto token = m_deps.bidirectionalTTS->start(speaker);
    if (!token) return false;
    m_failover.sessionStarted(*token);
    AppLog::log(QStringLiteral("开始连接双向豆包 TTS（PCM 流式）"));
    return true;
}

// A session opened ahead that never got a sentence has nothing to say: it is
// closed instead of being waited for.
bool AnswerSpeaker::dropUnusedCloudSession()
{
    if (!m_sessionOpenedAhead || m_sentToCloud) return false;
    m_sessionOpenedAhead = false;
    m_deps.bidirectionalTTS->cancel();
    m_failover.reset();
    return true;
}

void AnswerSpeaker::appendAnswer(const QString& piece)
{
    for (const QString& sentence : m_speechSplitter.append(piece))
        enqueueSpeech(sentence);
}

void AnswerSpeaker::finishAnswer()
{
    if (const auto rest = m_speechSplitter.finish()) enqueueSpeech(*rest);
    endCloudSession(QStringLiteral("通知双向豆包结束本轮"));
}

void AnswerSpeaker::speakErrorMessage(const QString& message)
{
    enqueueSpeech(message);
    endCloudSession(QStringLiteral("通知双向豆包结束本轮（错误提示）"));
}

void AnswerSpeaker::endCloudSession(const QString& timingLabel)
{
    if (dropUnusedCloudSession()) {
        reportIfQuiet();
        return;
    }
    if (!m_failover.isSessionWorking()) return;
    timing(timingLabel);
    m_deps.bidirectionalTTS->finish();
}

void AnswerSpeaker::notice(const QString& text)
{
    if (onNotice) onNotice(text);
}

void AnswerSpeaker::timing(const QString& label) const
{
    AppLog::timing(label, m_turnStartedAt);
}

// MARK: - Choosing the voice

void AnswerSpeaker::enqueueSpeech(const QString& sentence)
{
    const QString text = SpokenText::clean(sentence);
    if (text.isEmpty()) return;

    const VoiceFailover::Route route = m_failover.route();
    if (route == VoiceFailover::Route::systemVoice) {
        m_pendingSystemSentences.append(text);
        pumpSpeech();
        return;
    }

    if (storedVoiceProvider(*m_deps.settings) == VoiceProvider::system) {
        speakWithSystemVoice(text);
        return;
    }

    if (!m_deps.sessions->current()) {
        notice(QStringLiteral("还没有登录，增强语音不可用，已改用系统语音。"));
        failOverToSystem(text);
        return;
    }

    switch (route) {
    case VoiceFailover::Route::systemVoice:
        break;
    case VoiceFailover::Route::failOver:
        notice(kCloudVoiceFailedNotice);
        failOverToSystem(text);
        return;
    case VoiceFailover::Route::send:
        m_sentToCloud = true;
        m_deps.bidirectionalTTS->sendText(text);
        return;
    case VoiceFailover::Route::start: {
        if (startCloudSession()) {
            m_sentToCloud = true;
            m_deps.bidirectionalTTS->sendText(text);
            return;
        }
        notice(QStringLiteral("登录状态或后台连接不可用，已改用系统语音。"));
        failOverToSystem(text);
        return;
    }
    }
}

void AnswerSpeaker::speakWithSystemVoice(const QString& text)
{
    ++m_pendingSystemUtterances;
    const auto id = m_deps.speechSynthesizer->speak(SystemVoice::utterance(text, *m_deps.speechSynthesizer));
    m_systemUtterances.insert(id);
}

void AnswerSpeaker::failOverToSystem(const QString& text)
{
    dropUnusedCloudSession();
    m_failover.failOver();
    m_pendingSystemSentences.append(text);
    pumpSpeech();
}

void AnswerSpeaker::pumpSpeech()
{
    if (m_failover.hasFailedOver()) pumpSystemSpeech();
    reportIfQuiet();
}

void AnswerSpeaker::pumpSystemSpeech()
{
    // The cloud audio already received plays to its end first.
    if (!m_failover.hasFailedOver() || m_deps.pcmPlayer->scheduledBuffers() > 0) return;
    const QStringList sentences = std::exchange(m_pendingSystemSentences, {});
    for (const QString& sentence : sentences)
        speakWithSystemVoice(sentence);
}

bool AnswerSpeaker::isQuiet() const
{
    return m_pendingSystemSentences.isEmpty() && m_deps.pcmPlayer->scheduledBuffers() == 0 &&
           !m_failover.isSessionOpen() && m_pendingSystemUtterances <= 0;
}

void AnswerSpeaker::reportIfQuiet()
{
    if (isQuiet() && onQuiet) onQuiet();
}

// MARK: - Stopping

void AnswerSpeaker::stop()
{
    m_deps.bidirectionalTTS->cancel();
    m_deps.pcmPlayer->stop();
    if (m_voicePreviewPlayer) {
        m_voicePreviewPlayer->onFinished = {};
        m_voicePreviewPlayer->stop();
        m_voicePreviewPlayer.reset();
    }
    m_deps.speechSynthesizer->stopSpeaking();
    resetSession();
}

// Forgets the voices of the turn; a fresh token makes every late callback of
// the old cloud session miss.
void AnswerSpeaker::resetSession()
{
    m_sessionOpenedAhead = false;
    m_sentToCloud = false;
    m_pendingSystemSentences.clear();
    m_pendingSystemUtterances = 0;
    m_systemUtterances.clear();
    m_failover.reset();
}

void AnswerSpeaker::interrupt()
{
    m_isTurnCurrent = false;
    stop();
}

// MARK: - Voice reports

void AnswerSpeaker::firstVoiceStarted()
{
    if (m_didLogFirstVoice) return;
    m_didLogFirstVoice = true;
    timing(QStringLiteral("第一句语音开始"));
}

void AnswerSpeaker::bidirectionalReady(const QUuid& token)
{
    if (!m_isTurnCurrent || !m_failover.isCurrent(token)) return;
    timing(QStringLiteral("双向豆包连接成功（SessionStarted）"));
}

void AnswerSpeaker::bidirectionalAudio(const QByteArray& pcm, const QUuid& token)
{
    if (!m_isTurnCurrent || !m_failover.isCurrent(token)) return;
    if (!m_didLogFirstBidirectionalChunk) {
        m_didLogFirstBidirectionalChunk = true;
        timing(QStringLiteral("双向豆包第一个音频小块"));
    }
    m_deps.pcmPlayer->enqueue(pcm);
}

void AnswerSpeaker::bidirectionalFinished(const QUuid& token)
{
    if (!m_isTurnCurrent || !m_failover.sessionFinished(token)) return;
    timing(QStringLiteral("双向豆包会话结束（SessionFinished）"));
    reportIfQuiet();
}

void AnswerSpeaker::bidirectionalError(const VolcengineBidirectionalError& error, const QStringList& unplayed,
                                       const QUuid& token)
{
    if (!m_isTurnCurrent || !m_failover.isCurrent(token)) return;
    AppLog::log(QStringLiteral("双向豆包 TTS 失败：") + error.description());
    m_failover.sessionFailed(token);
    // A session opened ahead that failed before the answer had a sentence
    // (a slow answer outlasts its wait for audio) costs the turn nothing:
    // the first sentence opens a new one.
    if (m_sessionOpenedAhead && !m_sentToCloud) {
        m_sessionOpenedAhead = false;
        m_failover.reset();
        reportIfQuiet();
        return;
    }

    QStringList remaining;
    for (const QString& sentence : unplayed) {
        const QString text = SpokenText::clean(sentence);
        if (!text.isEmpty()) remaining.append(text);
    }
    if (remaining.isEmpty()) {
        AppLog::log(QStringLiteral("豆包语音失败，但没有未播放内容，不重复回放"));
        reportIfQuiet();
        return;
    }
    notice(kCloudVoiceFailedNotice);
    m_failover.failOver();
    m_pendingSystemSentences.append(remaining);
    AppLog::log(QStringLiteral("豆包语音失败，剩余 ") + QString::number(remaining.size()) +
                QStringLiteral(" 句改由系统语音接读"));
    timing(QStringLiteral("切换到系统语音"));
    pumpSpeech();
}

void AnswerSpeaker::systemUtteranceStarted(SpeechSynthesizer::UtteranceID id)
{
    if (!m_systemUtterances.contains(id)) return;
    firstVoiceStarted();
    if (onVoiceStarted) onVoiceStarted(Voice::system);
}

void AnswerSpeaker::systemUtteranceEnded(SpeechSynthesizer::UtteranceID id)
{
    if (!m_systemUtterances.remove(id)) return;
    m_pendingSystemUtterances = std::max(m_pendingSystemUtterances - 1, 0);
    reportIfQuiet();
}

// MARK: - Preview

void AnswerSpeaker::previewSelectedVoice()
{
    if (storedVoiceProvider(*m_deps.settings) == VoiceProvider::system) return;
    const auto url = m_deps.previewURL(AssistantVoiceStyles::stored(*m_deps.settings));
    if (!url) {
        notice(kPreviewUnavailable);
        return;
    }
    stop();
    auto player = m_deps.previewPlayers->makePlayer();
    std::optional<QString> error = player->open(url->toLocalFile());
    if (!error && !player->play()) error = QStringLiteral("无法开始播放");
    if (error) {
        AppLog::log(QStringLiteral("声音试听失败：") + *error);
        notice(kPreviewUnavailable);
        return;
    }
    AudioFilePlayer* raw = player.get();
    const auto main = m_deps.mainQueue;
    player->onFinished = [weak = weak_from_this(), main, raw](bool) {
        // Dropped on the main queue, never inside the player's own call.
        main->post(weakly(weak, [raw](AnswerSpeaker& s) { s.previewEnded(raw); }));
    };
    m_voicePreviewPlayer = std::move(player);
}

void AnswerSpeaker::previewEnded(AudioFilePlayer* player)
{
    if (m_voicePreviewPlayer.get() == player) m_voicePreviewPlayer.reset();
}
