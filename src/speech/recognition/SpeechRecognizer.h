#pragma once

#include "speech/recognition/SpeechRecognizing.h"

#include "platform/AudioInput.h"
#include "platform/Cancelable.h"
#include "platform/Queue.h"
#include "platform/Scheduler.h"
#include "platform/SpeechEngine.h"

#include <memory>

// The system recogniser: the operating system's Mandarin recognition, on the
// device when it can. Two seconds without a new partial text stop the
// recording; one outcome ends it. Main thread.
class SpeechRecognizer : public SpeechRecognizing, public std::enable_shared_from_this<SpeechRecognizer> {
public:
    static constexpr double autoFinishDelay = 2.0;
    static constexpr double finalTimeout = 0.8;
    static constexpr int tapBufferFrames = 1024;

    // `engine` may be null when the platform has no recogniser for "zh-CN".
    static std::shared_ptr<SpeechRecognizer> create(std::shared_ptr<SpeechEngine> engine,
                                                    std::shared_ptr<AudioInput> audioInput,
                                                    std::shared_ptr<Scheduler> scheduler,
                                                    std::shared_ptr<MainQueue> mainQueue);
    ~SpeechRecognizer() override;

    void requestPermissions(std::function<void(bool, std::optional<QString>)> completion) override;
    Result<Unit, QString> start() override;
    void stop() override;
    void cancel() override;
    // Needs an engine with the online service or an on-device model.
    bool canRecognize() const override;

private:
    SpeechRecognizer(std::shared_ptr<SpeechEngine> engine, std::shared_ptr<AudioInput> audioInput,
                     std::shared_ptr<Scheduler> scheduler, std::shared_ptr<MainQueue> mainQueue);

    void handle(quint64 task, const std::optional<SpeechEngine::Recognition>& result,
                const std::optional<QString>& error);
    void restartSilenceTimeout();
    void finishOnce(const QString& text);
    void cancelScheduledItems();
    void stopEngine();

    std::shared_ptr<SpeechEngine> m_engine;
    std::shared_ptr<AudioInput> m_audioInput;
    std::shared_ptr<Scheduler> m_scheduler;
    std::shared_ptr<MainQueue> m_main;

    std::shared_ptr<SpeechRecognitionTask> m_task;
    quint64 m_taskStamp = 0; // results of an older task are dropped
    QString m_latestText;
    bool m_isRecording = false;
    bool m_hasFinished = false;
    Cancelable m_finalWorkItem;
    Cancelable m_autoFinishWorkItem;
};
