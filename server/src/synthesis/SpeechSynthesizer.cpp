#include "synthesis/SpeechSynthesizer.h"

#include "synthesis/PcmResampler.h"
#include "synthesis/SpeechWorkerProcess.h"
#include "synthesis/WavFile.h"

#include <algorithm>
#include <optional>

namespace {

bool isBreak(QChar c)
{
    static const QString marks = QStringLiteral("，。！？；：、,.!?;:…—）)」』”\n");
    return marks.contains(c) || c.isSpace();
}

bool hasWords(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetterOrNumber(); });
}

// One /v1/tts text: its pieces, rendered in order by whichever worker is free.
struct TextJob {
    QByteArray pcm;
    int sampleRate = 0;
    EspeakEngine::Failure failure = EspeakEngine::Failure::none;
};

} // namespace

SpeechSynthesizer::SpeechSynthesizer(int maxPending, int workers, QObject* parent)
    : QObject(parent), m_maxPending(maxPending)
{
    const int count = workers > 0 ? workers : std::max(1, int(std::thread::hardware_concurrency()));
    for (int i = 0; i < count; ++i) {
        m_threads.emplace_back([this] {
            SpeechWorkerProcess engine;
            engine.start(); // ready before the first sentence; retried when it fails
            serve(engine);
        });
    }
}

SpeechSynthesizer::~SpeechSynthesizer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void SpeechSynthesizer::serve(SpeechWorkerProcess& engine)
{
    std::unique_lock lock(m_mutex);
    while (true) {
        std::optional<SynthesisScheduler::Turn> turn;
        m_wake.wait(lock, [&] { return m_stopping || (turn = m_scheduler.take()).has_value(); });
        if (m_stopping) return;
        const Work work = m_work.take(turn->piece);
        lock.unlock();
        if (work) work(engine);
        lock.lock();
        m_scheduler.finished(turn->session);
    }
}

quint64 SpeechSynthesizer::openSession()
{
    std::lock_guard lock(m_mutex);
    return ++m_lastId;
}

void SpeechSynthesizer::closeSession(quint64 session)
{
    std::lock_guard lock(m_mutex);
    for (const quint64 piece : m_scheduler.endSession(session))
        m_work.remove(piece);
}

void SpeechSynthesizer::add(quint64 session, Work work)
{
    {
        std::lock_guard lock(m_mutex);
        const quint64 piece = ++m_lastId;
        m_work.insert(piece, std::move(work));
        m_scheduler.add(session, piece);
    }
    m_wake.notify_one();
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

QStringList SpeechSynthesizer::pieces(const QString& text, int maxCharacters, int firstCharacters)
{
    if (firstCharacters > 0 && text.size() > firstCharacters) {
        // A short first piece, but only at a punctuation mark the text has
        // (spaces also sit inside "Command + C").
        for (qsizetype i = firstCharacters; i > kShortestFirstPiece; --i) {
            if (!isBreak(text.at(i - 1)) || text.at(i - 1).isSpace()) continue;
            while (i < text.size() && !text.at(i).isLetterOrNumber())
                ++i;
            const QString head = text.left(i);
            if (!hasWords(head)) break;
            QStringList out = pieces(text.mid(i), maxCharacters);
            out.prepend(head);
            return out;
        }
    }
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
    using R = Result<QByteArray, QString>;
    if (m_pending.fetch_add(1) >= m_maxPending) {
        m_pending.fetch_sub(1);
        return false;
    }
    QStringList parts = pieces(text);
    if (parts.isEmpty()) parts << text;
    const std::string voice = espeakVoiceFor(voiceIdentifier).toStdString();
    const quint64 session = openSession();
    auto job = std::make_shared<TextJob>();
    // Only shared pointers cross threads: the callback is called and
    // destroyed on this object's thread.
    auto doneCallback = std::make_shared<std::function<void(R)>>(std::move(done));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        add(session, [this, job, voice, utf8 = parts[i].toStdString(), last, session,
                      doneCallback](SpeechWorkerProcess& engine) {
            if (job->failure == EspeakEngine::Failure::none) {
                job->failure = engine.render(voice, utf8, [&](const int16_t* samples, int count) {
                    job->pcm.append(reinterpret_cast<const char*>(samples), qsizetype(count) * 2);
                    return true;
                });
                job->sampleRate = engine.sampleRate();
            }
            if (!last) return;
            closeSession(session);
            const R result = job->failure != EspeakEngine::Failure::none
                                 ? R::failure(EspeakEngine::describe(job->failure))
                                 : R::success(WavFile::fromPcm16(job->pcm, job->sampleRate));
            QMetaObject::invokeMethod(this, [this, doneCallback, result] {
                m_pending.fetch_sub(1);
                (*doneCallback)(result);
            });
        });
    }
    return true;
}

void SpeechSynthesizer::stream(quint64 session, const QString& text, const QString& voiceIdentifier, int sampleRate,
                               qsizetype chunkBytes, std::shared_ptr<std::atomic<bool>> cancelled,
                               std::function<void(const QByteArray& pcm)> onChunk,
                               std::function<void(Result<Unit, QString>)> done)
{
    using R = Result<Unit, QString>;
    // Only shared pointers cross threads: the callbacks are called, copied
    // and destroyed on this object's thread alone.
    auto chunkCallback = std::make_shared<std::function<void(const QByteArray&)>>(std::move(onChunk));
    auto doneCallback = std::make_shared<std::function<void(R)>>(std::move(done));
    add(session, [this, voice = espeakVoiceFor(voiceIdentifier).toStdString(), utf8 = text.toStdString(), sampleRate,
                  chunkBytes = qMax<qsizetype>(2, chunkBytes & ~qsizetype(1)), cancelled, chunkCallback,
                  doneCallback](SpeechWorkerProcess& engine) {
        if (cancelled->load()) return;
        // The first sound goes at once, the rest in whole chunks: every
        // chunk is a frame and a turn of the caller's thread.
        QByteArray pending;
        bool first = true;
        auto deliver = [&](const QByteArray& pcm, bool last = false) {
            pending += pcm;
            while (!pending.isEmpty() && (first || last || pending.size() >= chunkBytes)) {
                const QByteArray chunk = pending.left(chunkBytes);
                pending.remove(0, chunk.size());
                first = false;
                QMetaObject::invokeMethod(this, [chunkCallback, cancelled, chunk] {
                    if (!cancelled->load()) (*chunkCallback)(chunk);
                });
            }
        };
        std::optional<PcmResampler> resampler;
        const auto failure = engine.render(voice, utf8, [&](const int16_t* samples, int count) {
            if (cancelled->load()) return false;
            if (!resampler) resampler.emplace(engine.sampleRate(), sampleRate);
            deliver(resampler->feed(samples, count));
            return true;
        });
        if (resampler) deliver(resampler->finish(), true);
        const R result =
            failure == EspeakEngine::Failure::none ? R::success(Unit{}) : R::failure(EspeakEngine::describe(failure));
        QMetaObject::invokeMethod(this, [doneCallback, cancelled, result] {
            if (!cancelled->load()) (*doneCallback)(result);
        });
    });
}
