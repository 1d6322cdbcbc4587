#include "platform/linux/LinuxSpeechEngine.h"

namespace {

class UnavailableTask : public SpeechRecognitionTask {
public:
    void append(const QByteArray&, const AudioFormat&) override {}
    void endAudio() override {}
    void finish() override {}
    void cancel() override {}
};

} // namespace

void LinuxSpeechEngine::requestAuthorization(std::function<void(bool)> completion)
{
    // Linux has no per-application speech permission.
    if (completion) completion(true);
}

std::shared_ptr<SpeechRecognitionTask> LinuxSpeechEngine::startTask(const Options&, ResultHandler handler)
{
    if (handler) handler(std::nullopt, QStringLiteral("本机没有可用的中文语音识别模型。"));
    return std::make_shared<UnavailableTask>();
}
