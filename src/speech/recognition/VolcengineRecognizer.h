#pragma once

#include "speech/recognition/AudioConverter.h"
#include "speech/recognition/SpeechRecognizing.h"
#include "speech/recognition/VolcengineASRClient.h"

#include "core/DiagnosticsRecorder.h"
#include "platform/AudioInput.h"
#include "platform/Cancelable.h"

#include <atomic>
#include <memory>

// The cloud recogniser: captures the microphone, converts it to 16 kHz mono
// 16-bit audio, hands it to the streaming client in 200 ms segments, stops by
// itself two seconds after the text last changed, and gives the final text
// (or the last partial text when the final one is late) once per recording.
// A backend that transcribes whole utterances sends no text while the user
// speaks: then the two-second pause is heard in the sound itself, and the
// final text is waited for as long as such a service may take.
// Main thread, except where noted.
class VolcengineRecognizer : public SpeechRecognizing, public std::enable_shared_from_this<VolcengineRecognizer> {
public:
    static constexpr qsizetype segmentBytes = 6400; // 200 ms at 16 kHz, 16-bit, mono
    static constexpr double autoFinishDelay = 2.0;
    static constexpr double finalTimeout = 0.9;
    // Without any text yet the whole utterance is still being transcribed.
    static constexpr double wholeUtteranceFinalTimeout = 25.0;
    // Mean level (16-bit RMS) above which a piece of sound counts as speech.
    static constexpr double speechLevel = 700.0;
    static constexpr int tapBufferFrames = 1024;

    static std::shared_ptr<VolcengineRecognizer>
    create(VoiceEndpointFactory endpoints, std::shared_ptr<WebSocketFactory> sockets,
           std::shared_ptr<AudioInput> audioInput, SerialQueueFactory& queues, std::shared_ptr<Scheduler> scheduler,
           std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<DiagnosticsRecorder> diagnostics);
    ~VolcengineRecognizer() override;

    void requestPermissions(std::function<void(bool, std::optional<QString>)> completion) override;
    Result<Unit, QString> start() override;
    void stop() override;
    void cancel() override;

private:
    VolcengineRecognizer(VoiceEndpointFactory endpoints, std::shared_ptr<VolcengineASRClient> client,
                         std::shared_ptr<AudioInput> audioInput, std::shared_ptr<SerialQueue> audioQueue,
                         std::shared_ptr<Scheduler> scheduler, std::shared_ptr<MainQueue> mainQueue,
                         std::shared_ptr<DiagnosticsRecorder> diagnostics);

    void handlePartial(const QString& text);
    void handleClientError(const RecognitionFailure& error);
    void finishOnce(const QString& text);
    void resetToIdle();
    void cancelScheduledItems();
    void stopEngine();
    // On the audio queue.
    void append(quint64 recording, const QByteArray& bytes);
    void listenForPause(quint64 recording, const QByteArray& bytes);

    VoiceEndpointFactory m_endpoints;
    std::shared_ptr<VolcengineASRClient> m_client;
    std::shared_ptr<AudioInput> m_audioInput;
    std::shared_ptr<SerialQueue> m_audioQueue;
    std::shared_ptr<Scheduler> m_scheduler;
    std::shared_ptr<MainQueue> m_main;
    std::shared_ptr<DiagnosticsRecorder> m_diagnostics;

    std::shared_ptr<AudioConverter> m_converter; // the tap keeps its own reference
    QString m_latestText;
    // Read by the audio thread and the audio queue.
    std::atomic<bool> m_isRecording{false};
    // Stamps the audio of one recording, so that buffers of an earlier one never mix in.
    std::atomic<quint64> m_recording{0};
    bool m_hasFinished = false;
    Cancelable m_finalWorkItem;
    Cancelable m_autoFinishWorkItem;

    QByteArray m_audioBuffer; // audio queue only
    // The pause in the sound, for services that send no text (audio queue only).
    bool m_heardSpeech = false;
    qint64 m_quietBytes = 0;
    std::atomic<bool> m_sawText{false};
};
