#pragma once

#include "platform/Result.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

// espeak-ng (Mandarin voice "cmn") on a thread of its own: the library keeps
// global state and takes tens of milliseconds per sentence, which must not
// stall the connections on the server's thread.
class SpeechSynthesizer : public QObject {
    Q_OBJECT
public:
    explicit SpeechSynthesizer(int maxPending = 16, QObject* parent = nullptr);
    ~SpeechSynthesizer() override;

    // Synthesizes `text` with the espeak-ng voice for `voiceIdentifier`;
    // `done` runs on the caller's thread with a WAV file or an error text.
    // Returns false (and never calls `done`) when too many requests wait.
    bool synthesize(const QString& text, const QString& voiceIdentifier,
                    std::function<void(Result<QByteArray, QString>)> done);

    // Streams `text` as 16-bit mono PCM at `sampleRate`, piece by piece as
    // espeak-ng produces it, for a voice session. `onChunk` and then `done`
    // run on this object's thread; once `cancelled` is set (on that thread)
    // neither runs again and the synthesis stops early. Voice sessions bound
    // their own number, so these jobs do not count against `maxPending`.
    void stream(const QString& text, const QString& voiceIdentifier, int sampleRate,
                std::shared_ptr<std::atomic<bool>> cancelled, std::function<void(const QByteArray& pcm)> onChunk,
                std::function<void(Result<Unit, QString>)> done);

    // The espeak-ng voice for a client voice identifier: the cloud voice
    // types name the speaker ("..._female_..." / "..._male_..."), so the
    // local voice keeps at least the speaker's kind.
    static QByteArray espeakVoiceFor(const QString& voiceIdentifier);

    // `text` cut into pieces of at most about `maxCharacters`, at punctuation
    // or spaces where it can be. Long texts are spoken piece by piece so that
    // other requests get their turn on the one espeak-ng thread in between
    // and a reader that falls behind can stop the speaking.
    static QStringList pieces(const QString& text, int maxCharacters = kPieceCharacters);
    static constexpr int kPieceCharacters = 40;

private:
    QThread m_thread;
    QObject* m_worker = nullptr; // lives on m_thread
    std::atomic<int> m_pending{0};
    int m_maxPending;
};
