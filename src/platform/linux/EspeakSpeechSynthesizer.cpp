#include "platform/linux/EspeakSpeechSynthesizer.h"

#include "core/AppLog.h"
#include "platform/EspeakParameters.h"

#include <espeak-ng/speak_lib.h>

#include <mutex>

namespace {

// espeak-ng keeps global state: one lock for every call into it.
std::mutex& espeakLock()
{
    static std::mutex lock;
    return lock;
}

struct RenderJob {
    QByteArray pcm;
    const std::atomic<bool>* abort = nullptr;
};

int collectSamples(short* samples, int count, espeak_EVENT* events)
{
    auto* job = events ? static_cast<RenderJob*>(events->user_data) : nullptr;
    if (!job) return 0;
    if (job->abort && job->abort->load()) return 1; // stop synthesis
    if (samples && count > 0) job->pcm.append(reinterpret_cast<const char*>(samples), qsizetype(count) * 2);
    return 0;
}

// espeak-ng's output sample rate, or 0 when the library cannot start.
// Called with the lock held.
int initializeLocked()
{
    static int rate = -1;
    if (rate >= 0) return rate;
    const int result = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
    if (result <= 0) {
        rate = 0;
        AppLog::log(QStringLiteral("系统语音无法启动：espeak-ng 初始化失败"));
        return rate;
    }
    espeak_SetSynthCallback(collectSamples);
    rate = result;
    return rate;
}

int sampleRate()
{
    std::lock_guard guard(espeakLock());
    return initializeLocked();
}

bool haveMandarin()
{
    std::lock_guard guard(espeakLock());
    if (initializeLocked() == 0) return false;
    return espeak_SetVoiceByName(EspeakSpeechSynthesizer::mandarinVoice) == EE_OK;
}

SpeechVoice mandarin()
{
    return {QString::fromLatin1(EspeakSpeechSynthesizer::mandarinVoice), QStringLiteral("普通话（espeak-ng）"),
            QStringLiteral("zh-CN"), SpeechVoice::Quality::standard};
}

// Renders one utterance to mono s16le at espeak-ng's rate.
QByteArray render(const SpeechUtterance& utterance, const std::atomic<bool>& abort, QString* error)
{
    std::lock_guard guard(espeakLock());
    if (initializeLocked() == 0) {
        *error = QStringLiteral("espeak-ng 无法启动");
        return {};
    }
    const QByteArray voice =
        utterance.voice ? utterance.voice->identifier.toUtf8() : QByteArray(EspeakSpeechSynthesizer::mandarinVoice);
    if (espeak_SetVoiceByName(voice.constData()) != EE_OK) {
        *error = QStringLiteral("找不到语音 ") + QString::fromUtf8(voice);
        return {};
    }
    espeak_SetParameter(espeakRATE, EspeakParameters::wordsPerMinute(utterance.rate), 0);
    espeak_SetParameter(espeakPITCH, EspeakParameters::pitch(utterance.pitchMultiplier), 0);
    espeak_SetParameter(espeakVOLUME, EspeakParameters::volume(utterance.volume), 0);

    RenderJob job;
    job.abort = &abort;
    const QByteArray text = utterance.text.toUtf8();
    const espeak_ERROR result =
        espeak_Synth(text.constData(), size_t(text.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &job);
    if (result != EE_OK && !abort.load()) *error = QStringLiteral("espeak-ng 合成失败");
    return job.pcm;
}

} // namespace

std::shared_ptr<EspeakSpeechSynthesizer> EspeakSpeechSynthesizer::create(std::shared_ptr<MainQueue> mainQueue,
                                                                         SerialQueueFactory& queues,
                                                                         std::shared_ptr<PCMOutputFactory> outputs)
{
    auto worker = queues.makeSerialQueue(QStringLiteral("voxbee.system-voice"));
    return std::shared_ptr<EspeakSpeechSynthesizer>(
        new EspeakSpeechSynthesizer(std::move(mainQueue), std::move(worker), std::move(outputs)));
}

EspeakSpeechSynthesizer::EspeakSpeechSynthesizer(std::shared_ptr<MainQueue> mainQueue,
                                                 std::shared_ptr<SerialQueue> worker,
                                                 std::shared_ptr<PCMOutputFactory> outputs)
    : m_mainQueue(std::move(mainQueue)), m_worker(std::move(worker)), m_outputs(std::move(outputs))
{
}

EspeakSpeechSynthesizer::~EspeakSpeechSynthesizer()
{
    m_abort->store(true);
    if (m_output) m_output->stop();
}

QList<SpeechVoice> EspeakSpeechSynthesizer::voices() const
{
    static const bool available = haveMandarin();
    return available ? QList<SpeechVoice>{mandarin()} : QList<SpeechVoice>{};
}

std::optional<SpeechVoice> EspeakSpeechSynthesizer::defaultVoice(const QString& language) const
{
    if (language.compare(QLatin1String("zh-CN"), Qt::CaseInsensitive) != 0 || voices().isEmpty()) return std::nullopt;
    return mandarin();
}

SpeechSynthesizer::UtteranceID EspeakSpeechSynthesizer::speak(const SpeechUtterance& utterance)
{
    const UtteranceID id = ++m_lastID;
    m_queue.push_back({id, utterance});
    if (!m_current) startNext();
    return id;
}

void EspeakSpeechSynthesizer::startNext()
{
    if (m_current || m_queue.empty()) return;
    Pending next = std::move(m_queue.front());
    m_queue.pop_front();
    m_current = next.id;

    std::weak_ptr<EspeakSpeechSynthesizer> weak = weak_from_this();
    auto abort = m_abort;
    auto mainQueue = m_mainQueue;
    m_worker->post([weak, abort, mainQueue, next] {
        QString error;
        const QByteArray pcm = render(next.utterance, *abort, &error);
        mainQueue->post([weak, id = next.id, pcm, error] {
            if (auto self = weak.lock()) self->rendered(id, pcm, error);
        });
    });
}

void EspeakSpeechSynthesizer::rendered(UtteranceID id, const QByteArray& pcm, const QString& error)
{
    if (m_current != id) return; // stopped meanwhile
    if (!error.isEmpty()) {
        AppLog::log(QStringLiteral("系统语音朗读失败：") + error);
        m_current.reset();
        if (onCancel) onCancel(id);
        startNext();
        return;
    }
    if (!m_output) m_output = m_outputs->makeOutput(sampleRate(), 1);
    if (pcm.size() >= 2) {
        std::weak_ptr<EspeakSpeechSynthesizer> weak = weak_from_this();
        m_output->schedule(pcm.left(pcm.size() - pcm.size() % 2), [weak, id] {
            auto self = weak.lock();
            if (self && self->m_current == id) self->finishCurrent();
        });
        if (const auto startError = m_output->start()) {
            AppLog::log(QStringLiteral("系统语音朗读失败：") + *startError);
            m_output->stop();
            m_current.reset();
            if (onCancel) onCancel(id);
            startNext();
            return;
        }
    }
    if (onStart) onStart(id);
    if (pcm.size() < 2 && m_current == id) finishCurrent(); // nothing to hear
}

void EspeakSpeechSynthesizer::finishCurrent()
{
    const UtteranceID id = *m_current;
    m_current.reset();
    // Release the sound device while nothing waits to be spoken.
    if (m_queue.empty() && m_output) m_output->stop();
    if (onFinish) onFinish(id);
    if (!m_current) startNext();
}

void EspeakSpeechSynthesizer::stopSpeaking()
{
    // Abandon the synthesis in progress and start afresh for what comes next.
    m_abort->store(true);
    m_abort = std::make_shared<std::atomic<bool>>(false);
    if (m_output) m_output->stop();
    std::vector<UtteranceID> cancelled;
    if (m_current) cancelled.push_back(*m_current);
    for (const Pending& p : m_queue)
        cancelled.push_back(p.id);
    m_current.reset();
    m_queue.clear();
    for (UtteranceID id : cancelled) {
        if (onCancel) onCancel(id);
    }
}
