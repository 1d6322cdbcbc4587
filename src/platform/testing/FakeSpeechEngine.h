#pragma once

#include "platform/SpeechEngine.h"

#include <vector>

class FakeSpeechTask : public SpeechRecognitionTask {
public:
    void append(const QByteArray& frames, const AudioFormat&) override { appended.append(frames); }
    void endAudio() override { audioEnded = true; }
    void finish() override { finished = true; }
    void cancel() override { cancelled = true; }

    QByteArray appended;
    bool audioEnded = false;
    bool finished = false;
    bool cancelled = false;
};

// A scripted system recogniser; the test plays its results with `deliver`.
class FakeSpeechEngine : public SpeechEngine {
public:
    bool authorized = true;
    bool available = true;
    bool onDevice = false;

    void requestAuthorization(std::function<void(bool)> completion) override { completion(authorized); }
    bool isAvailable() const override { return available; }
    bool supportsOnDeviceRecognition() const override { return onDevice; }
    std::shared_ptr<SpeechRecognitionTask> startTask(const Options& options, ResultHandler handler) override
    {
        lastOptions = options;
        m_handler = std::move(handler);
        auto task = std::make_shared<FakeSpeechTask>();
        tasks.push_back(task);
        return task;
    }

    // Calls the handler of the latest task, as the engine's thread would.
    void deliver(std::optional<Recognition> result, std::optional<QString> error = std::nullopt)
    {
        if (m_handler) m_handler(std::move(result), std::move(error));
    }
    void partial(const QString& text) { deliver(Recognition{text, false}); }
    void final(const QString& text) { deliver(Recognition{text, true}); }

    Options lastOptions;
    std::vector<std::shared_ptr<FakeSpeechTask>> tasks;

private:
    ResultHandler m_handler;
};
