#include "synthesis/SpeechSynthesizer.h"

#include "synthesis/WavFile.h"

#include <QPointer>

#include <espeak-ng/speak_lib.h>

namespace {

// Only the worker thread calls into espeak-ng; these live on it.
int g_sampleRate = 0;
bool g_initialized = false;

int collect(short* samples, int count, espeak_EVENT* events)
{
    if (samples && count > 0 && events && events->user_data) {
        static_cast<QByteArray*>(events->user_data)
            ->append(reinterpret_cast<const char*>(samples), qsizetype(count) * qsizetype(sizeof(short)));
    }
    return 0; // keep going
}

Result<QByteArray, QString> render(const QString& text, const QByteArray& voice)
{
    using R = Result<QByteArray, QString>;
    if (!g_initialized) {
        g_sampleRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
        if (g_sampleRate <= 0) return R::failure(QStringLiteral("语音引擎无法启动"));
        espeak_SetSynthCallback(collect);
        g_initialized = true;
    }
    if (espeak_SetVoiceByName(voice.constData()) != EE_OK && espeak_SetVoiceByName("cmn") != EE_OK) {
        return R::failure(QStringLiteral("语音引擎缺少中文语音"));
    }
    QByteArray pcm;
    const QByteArray utf8 = text.toUtf8();
    const espeak_ERROR status =
        espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &pcm);
    if (status != EE_OK) return R::failure(QStringLiteral("语音合成失败"));
    espeak_Synchronize();
    if (pcm.isEmpty()) return R::failure(QStringLiteral("语音合成没有产生声音"));
    return R::success(WavFile::fromPcm16(pcm, g_sampleRate));
}

} // namespace

SpeechSynthesizer::SpeechSynthesizer(int maxPending, QObject* parent) : QObject(parent), m_maxPending(maxPending)
{
    m_thread.setObjectName(QStringLiteral("voxbee-server.espeak"));
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

SpeechSynthesizer::~SpeechSynthesizer()
{
    m_thread.quit();
    m_thread.wait();
}

QByteArray SpeechSynthesizer::espeakVoiceFor(const QString& voiceIdentifier)
{
    const QString v = voiceIdentifier.toLower();
    if (v.contains(QLatin1String("female")) || v.contains(QLatin1String("girl")) ||
        v.contains(QLatin1String("woman"))) {
        return "cmn+f3";
    }
    if (v.contains(QLatin1String("male")) || v.contains(QLatin1String("boy")) || v.contains(QLatin1String("man"))) {
        return "cmn+m3";
    }
    return "cmn";
}

bool SpeechSynthesizer::synthesize(const QString& text, const QString& voiceIdentifier,
                                   std::function<void(Result<QByteArray, QString>)> done)
{
    if (m_pending.fetch_add(1) >= m_maxPending) {
        m_pending.fetch_sub(1);
        return false;
    }
    const QByteArray voice = espeakVoiceFor(voiceIdentifier);
    QPointer<SpeechSynthesizer> self(this);
    QObject* replyContext = this;
    QMetaObject::invokeMethod(m_worker, [=, done = std::move(done)]() mutable {
        auto result = render(text, voice);
        QMetaObject::invokeMethod(replyContext, [self, result = std::move(result), done = std::move(done)] {
            if (self) self->m_pending.fetch_sub(1);
            done(result);
        });
    });
    return true;
}
