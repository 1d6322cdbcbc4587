#pragma once

#include "platform/Result.h"
#include "synthesis/SynthesisScheduler.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class SpeechWorkerProcess;

// espeak-ng (Mandarin voice "cmn") for the server: sentences are cut into
// pieces that wait in a SynthesisScheduler (everyone's first piece first,
// then turns) and are spoken by one worker per core, each a thread driving an
// espeak-ng child process (the library runs once per process). Nothing of it
// runs on the caller's thread.
class SpeechSynthesizer : public QObject {
    Q_OBJECT
public:
    // `workers` 0: one per core.
    explicit SpeechSynthesizer(int maxPending = 16, int workers = 0, QObject* parent = nullptr);
    ~SpeechSynthesizer() override;

    // Synthesizes `text` with the espeak-ng voice for `voiceIdentifier`;
    // `done` runs on the caller's thread with a WAV file or an error text.
    // Returns false (and never calls `done`) when too many requests wait.
    bool synthesize(const QString& text, const QString& voiceIdentifier,
                    std::function<void(Result<QByteArray, QString>)> done);

    // A speaker whose pieces take turns with everybody else's: its first
    // piece goes before others' later ones. Closed when it is over.
    quint64 openSession();
    void closeSession(quint64 session);

    // Streams `text` (one piece) as 16-bit mono PCM at `sampleRate` for
    // `session`, as espeak-ng produces it: the first sound at once, then in
    // chunks of `chunkBytes` (the last one shorter). `onChunk` and then
    // `done` run on this object's thread; once `cancelled` is set (on that
    // thread) neither runs again and the synthesis stops early. Voice
    // sessions bound their own number, so these do not count against
    // `maxPending`.
    void stream(quint64 session, const QString& text, const QString& voiceIdentifier, int sampleRate,
                qsizetype chunkBytes, std::shared_ptr<std::atomic<bool>> cancelled,
                std::function<void(const QByteArray& pcm)> onChunk, std::function<void(Result<Unit, QString>)> done);

    // The espeak-ng voice for a client voice identifier: the cloud voice
    // types name the speaker ("..._female_..." / "..._male_..."), so the
    // local voice keeps at least the speaker's kind.
    static QByteArray espeakVoiceFor(const QString& voiceIdentifier);

    // `text` cut into pieces of at most about `maxCharacters`, at punctuation
    // or spaces where it can be. Long texts are spoken piece by piece so that
    // other requests get their turn in between and a reader that falls
    // behind can stop the speaking. With `firstCharacters` the first piece
    // ends at the last pause within that many characters, when there is one
    // (a listener waits for the first sound only until it is synthesized).
    static QStringList pieces(const QString& text, int maxCharacters = kPieceCharacters, int firstCharacters = 0);
    static constexpr int kPieceCharacters = 40;
    static constexpr int kFirstPieceCharacters = 12;
    static constexpr int kShortestFirstPiece = 3;

    int workerCount() const { return int(m_threads.size()); }

private:
    // Runs on a worker thread with that worker's espeak-ng.
    using Work = std::function<void(SpeechWorkerProcess& engine)>;
    void add(quint64 session, Work work);
    void serve(SpeechWorkerProcess& engine);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    SynthesisScheduler m_scheduler; // guarded by m_mutex
    QHash<quint64, Work> m_work;    // by piece, guarded by m_mutex
    quint64 m_lastId = 0;           // sessions and pieces, guarded by m_mutex
    bool m_stopping = false;        // guarded by m_mutex
    std::vector<std::thread> m_threads;
    std::atomic<int> m_pending{0};
    int m_maxPending;
};
