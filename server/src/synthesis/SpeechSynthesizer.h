#pragma once

#include "platform/Result.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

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

    // The espeak-ng voice for a client voice identifier: the cloud voice
    // types name the speaker ("..._female_..." / "..._male_..."), so the
    // local voice keeps at least the speaker's kind.
    static QByteArray espeakVoiceFor(const QString& voiceIdentifier);

private:
    QThread m_thread;
    QObject* m_worker = nullptr; // lives on m_thread
    std::atomic<int> m_pending{0};
    int m_maxPending;
};
