#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// One installed system voice.
struct SpeechVoice {
    enum class Quality { standard = 1, enhanced = 2, premium = 3 };

    QString identifier;
    QString name;
    QString language; // BCP 47, e.g. "zh-CN"
    Quality quality = Quality::standard;

    bool operator==(const SpeechVoice&) const = default;
};

// Text to speak and how. `rate` runs from 0 (slowest) through 0.5 (normal)
// to 1 (fastest); `pitchMultiplier` from 0.5 to 2; `volume` from 0 to 1.
struct SpeechUtterance {
    QString text;
    std::optional<SpeechVoice> voice; // nothing: the default voice
    double rate = 0.5;
    double pitchMultiplier = 1.0;
    double volume = 1.0;
};

// The system voice. Utterances are queued and spoken in order; for each one
// `onStart` fires when its audio begins and then exactly one of `onFinish`
// or `onCancel`. Events run on the main thread; use it from there.
class SpeechSynthesizer {
public:
    using UtteranceID = quint64;

    virtual ~SpeechSynthesizer() = default;

    std::function<void(UtteranceID)> onStart;
    std::function<void(UtteranceID)> onFinish;
    std::function<void(UtteranceID)> onCancel;

    virtual QList<SpeechVoice> voices() const = 0;
    // The voice used for a language when none is chosen; nothing when the
    // platform has none for it.
    virtual std::optional<SpeechVoice> defaultVoice(const QString& language) const = 0;

    // Queues an utterance; returns its id, which the events carry.
    virtual UtteranceID speak(const SpeechUtterance& utterance) = 0;
    // Silences at once: the current and every queued utterance are cancelled.
    virtual void stopSpeaking() = 0;
    virtual bool isSpeaking() const = 0;
};
