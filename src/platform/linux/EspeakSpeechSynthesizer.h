#pragma once

#include "platform/PCMOutput.h"
#include "platform/Queue.h"
#include "platform/SpeechSynthesizer.h"

#include <QByteArray>

#include <atomic>
#include <deque>
#include <memory>

// The system voice on espeak-ng. Its Mandarin voice "cmn" is offered as the
// "zh-CN" voice. Each utterance is rendered to PCM on a worker queue (the
// library is not reentrant, so all synthesis in the process is serialised)
// and then played through a PCMOutput at espeak-ng's sample rate; `onStart`
// fires when its audio is handed to the output, `onFinish` when the output
// has played it.
class EspeakSpeechSynthesizer : public SpeechSynthesizer, public std::enable_shared_from_this<EspeakSpeechSynthesizer> {
public:
    static std::shared_ptr<EspeakSpeechSynthesizer>
    create(std::shared_ptr<MainQueue> mainQueue, SerialQueueFactory& queues, std::shared_ptr<PCMOutputFactory> outputs);
    ~EspeakSpeechSynthesizer() override;

    QList<SpeechVoice> voices() const override;
    std::optional<SpeechVoice> defaultVoice(const QString& language) const override;
    UtteranceID speak(const SpeechUtterance& utterance) override;
    void stopSpeaking() override;
    bool isSpeaking() const override { return m_current.has_value() || !m_queue.empty(); }

    static constexpr const char* mandarinVoice = "cmn";

private:
    EspeakSpeechSynthesizer(std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<SerialQueue> worker,
                            std::shared_ptr<PCMOutputFactory> outputs);

    struct Pending {
        UtteranceID id;
        SpeechUtterance utterance;
    };
    void startNext();
    void rendered(UtteranceID id, const QByteArray& pcm, const QString& error);
    void finishCurrent();

    std::shared_ptr<MainQueue> m_mainQueue;
    std::shared_ptr<SerialQueue> m_worker;
    std::shared_ptr<PCMOutputFactory> m_outputs;
    std::unique_ptr<PCMOutput> m_output;
    std::deque<Pending> m_queue;
    std::optional<UtteranceID> m_current;
    UtteranceID m_lastID = 0;
    // Set to abandon the synthesis in progress.
    std::shared_ptr<std::atomic<bool>> m_abort = std::make_shared<std::atomic<bool>>(false);
};
