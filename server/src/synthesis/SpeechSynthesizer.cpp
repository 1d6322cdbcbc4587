#include "synthesis/SpeechSynthesizer.h"

#include "synthesis/PcmResampler.h"
#include "synthesis/WavFile.h"

#include <QPointer>

#include <algorithm>
#include <optional>

#include <espeak-ng/speak_lib.h>

namespace {

// Only the worker thread calls into espeak-ng; these live on it.
int g_sampleRate = 0;
bool g_initialized = false;

// Receives the samples of one synthesis; false stops it.
using Sink = std::function<bool(const short* samples, int count)>;

int collect(short* samples, int count, espeak_EVENT* events)
{
    if (samples && count > 0 && events && events->user_data) {
        if (!(*static_cast<Sink*>(events->user_data))(samples, count)) return 1; // abort
    }
    return 0; // keep going
}

Result<Unit, QString> renderInto(const QString& text, const QByteArray& voice, Sink sink)
{
    using R = Result<Unit, QString>;
    if (!g_initialized) {
        g_sampleRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
        if (g_sampleRate <= 0) return R::failure(QStringLiteral("语音引擎无法启动"));
        espeak_SetSynthCallback(collect);
        g_initialized = true;
    }
    if (espeak_SetVoiceByName(voice.constData()) != EE_OK && espeak_SetVoiceByName("cmn") != EE_OK) {
        return R::failure(QStringLiteral("语音引擎缺少中文语音"));
    }
    const QByteArray utf8 = text.toUtf8();
    const espeak_ERROR status =
        espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &sink);
    if (status != EE_OK) return R::failure(QStringLiteral("语音合成失败"));
    espeak_Synchronize();
    return R::success(Unit{});
}

// One whole text, piece after piece, on the worker thread: between pieces
// the job goes to the back of the worker's queue.
struct PieceJob {
    QStringList pieces;
    QByteArray voice;
    QByteArray pcm;
    QObject* replyContext = nullptr;
    // Moved out when the job ends, so it is destroyed on the reply thread.
    std::function<void(Result<QByteArray, QString>)> done;
};

void finishPieces(const std::shared_ptr<PieceJob>& job, Result<QByteArray, QString> result)
{
    QMetaObject::invokeMethod(job->replyContext,
                              [done = std::move(job->done), result = std::move(result)] { done(result); });
}

void renderNextPiece(QObject* worker, std::shared_ptr<PieceJob> job)
{
    using R = Result<QByteArray, QString>;
    const QString piece = job->pieces.takeFirst();
    const auto rendered = renderInto(piece, job->voice, [&job](const short* samples, int count) {
        job->pcm.append(reinterpret_cast<const char*>(samples), qsizetype(count) * qsizetype(sizeof(short)));
        return true;
    });
    if (!rendered) return finishPieces(job, R::failure(rendered.error()));
    if (!job->pieces.isEmpty()) {
        QMetaObject::invokeMethod(
            worker, [worker, job] { renderNextPiece(worker, job); }, Qt::QueuedConnection);
        return;
    }
    if (job->pcm.isEmpty()) return finishPieces(job, R::failure(QStringLiteral("语音合成没有产生声音")));
    finishPieces(job, R::success(WavFile::fromPcm16(job->pcm, g_sampleRate)));
}

bool isBreak(QChar c)
{
    static const QString marks = QStringLiteral("，。！？；：、,.!?;:…—）)」』”\n");
    return marks.contains(c) || c.isSpace();
}

bool hasWords(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetterOrNumber(); });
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

QStringList SpeechSynthesizer::pieces(const QString& text, int maxCharacters)
{
    QStringList out;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = qMin(text.size(), start + maxCharacters);
        if (end < text.size()) {
            // The last break inside the piece; a piece without any is cut where it must be.
            for (qsizetype i = end; i > start + maxCharacters / 4; --i) {
                if (isBreak(text.at(i - 1))) {
                    end = i;
                    break;
                }
            }
        }
        // Marks that would follow alone stay with the words before them.
        while (end < text.size() && !text.at(end).isLetterOrNumber() && end - start < maxCharacters * 2)
            ++end;
        const QString piece = text.mid(start, end - start);
        if (!out.isEmpty() && !hasWords(piece)) {
            out.last() += piece;
        } else if (!piece.trimmed().isEmpty()) {
            out << piece;
        }
        start = end;
    }
    return out;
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
    auto job = std::make_shared<PieceJob>();
    job->pieces = pieces(text);
    if (job->pieces.isEmpty()) job->pieces << text;
    job->voice = voice;
    job->replyContext = replyContext;
    job->done = [self, done = std::move(done)](Result<QByteArray, QString> result) {
        if (self) self->m_pending.fetch_sub(1);
        done(result);
    };
    QObject* worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker, job] { renderNextPiece(worker, job); });
    return true;
}

void SpeechSynthesizer::stream(const QString& text, const QString& voiceIdentifier, int sampleRate,
                               std::shared_ptr<std::atomic<bool>> cancelled,
                               std::function<void(const QByteArray& pcm)> onChunk,
                               std::function<void(Result<Unit, QString>)> done)
{
    const QByteArray voice = espeakVoiceFor(voiceIdentifier);
    QObject* replyContext = this;
    // Only shared pointers cross threads: the callbacks are called, copied
    // and destroyed on this object's thread alone.
    auto chunkCallback = std::make_shared<std::function<void(const QByteArray&)>>(std::move(onChunk));
    auto doneCallback = std::make_shared<std::function<void(Result<Unit, QString>)>>(std::move(done));
    QMetaObject::invokeMethod(m_worker, [=] {
        auto deliver = [&](const QByteArray& pcm) {
            if (pcm.isEmpty()) return;
            QMetaObject::invokeMethod(replyContext, [chunkCallback, cancelled, pcm] {
                if (!cancelled->load()) (*chunkCallback)(pcm);
            });
        };
        Result<Unit, QString> result = Result<Unit, QString>::success(Unit{});
        if (!cancelled->load()) {
            std::optional<PcmResampler> resampler;
            bool heard = false;
            result = renderInto(text, voice, [&](const short* samples, int count) {
                if (cancelled->load()) return false;
                if (!resampler) resampler.emplace(g_sampleRate, sampleRate);
                heard = true;
                deliver(resampler->feed(
                    QByteArray(reinterpret_cast<const char*>(samples), qsizetype(count) * qsizetype(sizeof(short)))));
                return true;
            });
            if (resampler) deliver(resampler->finish());
            if (result && !heard && !cancelled->load())
                result = Result<Unit, QString>::failure(QStringLiteral("语音合成没有产生声音"));
        }
        QMetaObject::invokeMethod(replyContext, [doneCallback, cancelled, result] {
            if (!cancelled->load()) (*doneCallback)(result);
        });
    });
}
