#pragma once

#include "platform/SpeechEngine.h"

// This build has no Mandarin recognition model of its own and Linux offers no
// system-wide recogniser, so the engine says so: neither the online service
// nor on-device recognition is available, and the assistant's system
// recogniser reports itself unavailable instead of pretending to listen.
class LinuxSpeechEngine : public SpeechEngine {
public:
    void requestAuthorization(std::function<void(bool)> completion) override;
    bool isAvailable() const override { return false; }
    bool supportsOnDeviceRecognition() const override { return false; }
    std::shared_ptr<SpeechRecognitionTask> startTask(const Options& options, ResultHandler handler) override;
};
