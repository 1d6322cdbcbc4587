#include "speech/recognition/VolcengineRecognizer.h"

#include "core/AppLog.h"

#include <cmath>

std::shared_ptr<VolcengineRecognizer>
VolcengineRecognizer::create(VoiceEndpointFactory endpoints, std::shared_ptr<WebSocketFactory> sockets,
                             std::shared_ptr<AudioInput> audioInput, SerialQueueFactory& queues,
                             std::shared_ptr<Scheduler> scheduler, std::shared_ptr<MainQueue> mainQueue,
                             std::shared_ptr<DiagnosticsRecorder> diagnostics)
{
    auto client = VolcengineASRClient::create(endpoints, std::move(sockets), queues, scheduler, mainQueue);
    return std::shared_ptr<VolcengineRecognizer>(
        new VolcengineRecognizer(std::move(endpoints), std::move(client), std::move(audioInput),
                                 queues.makeSerialQueue(QStringLiteral("volcengine.recognizer.audio")),
                                 std::move(scheduler), std::move(mainQueue), std::move(diagnostics)));
}

VolcengineRecognizer::VolcengineRecognizer(VoiceEndpointFactory endpoints, std::shared_ptr<VolcengineASRClient> client,
                                           std::shared_ptr<AudioInput> audioInput,
                                           std::shared_ptr<SerialQueue> audioQueue,
                                           std::shared_ptr<Scheduler> scheduler, std::shared_ptr<MainQueue> mainQueue,
                                           std::shared_ptr<DiagnosticsRecorder> diagnostics)
    : m_endpoints(std::move(endpoints)), m_client(std::move(client)), m_audioInput(std::move(audioInput)),
      m_audioQueue(std::move(audioQueue)), m_scheduler(std::move(scheduler)), m_main(std::move(mainQueue)),
      m_diagnostics(std::move(diagnostics))
{
}

VolcengineRecognizer::~VolcengineRecognizer()
{
    cancelScheduledItems();
    stopEngine();
    m_client->cancel();
}

void VolcengineRecognizer::requestPermissions(std::function<void(bool, std::optional<QString>)> completion)
{
    m_audioInput->requestAccess([completion = std::move(completion)](bool granted) {
        if (!completion) return;
        if (granted) {
            completion(true, std::nullopt);
        } else {
            completion(false, QStringLiteral("没有麦克风权限，请在系统设置中允许。"));
        }
    });
}

Result<Unit, QString> VolcengineRecognizer::start()
{
    using R = Result<Unit, QString>;
    cancel();
    if (!m_endpoints.asr())
        return R::failure(VolcengineRecognizerError(VolcengineRecognizerError::notLoggedIn).description());
    const AudioFormat format = m_audioInput->inputFormat();
    if (!(format.sampleRate > 0))
        return R::failure(VolcengineRecognizerError(VolcengineRecognizerError::audioInputUnavailable).description());
    auto converter = AudioConverter::make(format);
    if (!converter)
        return R::failure(VolcengineRecognizerError(VolcengineRecognizerError::conversionUnavailable).description());

    m_converter = std::make_shared<AudioConverter>(std::move(*converter));
    m_latestText.clear();
    m_sawText = false;
    const quint64 recording = ++m_recording;
    m_isRecording = true;
    m_hasFinished = false;

    std::weak_ptr<VolcengineRecognizer> weak = weak_from_this();
    m_client->onResult = [weak](const QString& text) {
        if (auto self = weak.lock()) self->handlePartial(text);
    };
    m_client->onFinished = [weak](const QString& text) {
        if (auto self = weak.lock()) self->finishOnce(text);
    };
    m_client->onError = [weak](const RecognitionFailure& error) {
        if (auto self = weak.lock()) self->handleClientError(error);
    };
    m_client->start();

    // The tap runs on the audio thread: convert, then hand over to the audio queue.
    m_audioInput->removeTap();
    m_audioInput->installTap(
        tapBufferFrames, [weak, recording, converter = m_converter, queue = m_audioQueue](const QByteArray& frames) {
            auto self = weak.lock();
            if (!self || !self->m_isRecording || self->m_recording.load() != recording) return;
            const std::optional<QByteArray> bytes = converter->convert(frames);
            if (!bytes || bytes->isEmpty()) return; // a buffer that cannot be converted is dropped
            queue->post([weak, recording, bytes = *bytes] {
                if (auto self = weak.lock()) self->append(recording, bytes);
            });
        });

    if (const std::optional<QString> error = m_audioInput->start()) {
        // Nothing may keep running for a recording that never started.
        m_audioInput->removeTap();
        cancel();
        return R::failure(*error);
    }
    return R::success({});
}

void VolcengineRecognizer::append(quint64 recording, const QByteArray& bytes)
{
    if (!m_isRecording || m_recording.load() != recording) return;
    listenForPause(recording, bytes);
    m_audioBuffer.append(bytes);
    while (m_audioBuffer.size() >= segmentBytes) {
        m_client->sendAudio(m_audioBuffer.left(segmentBytes), false);
        m_audioBuffer.remove(0, segmentBytes);
    }
}

void VolcengineRecognizer::listenForPause(quint64 recording, const QByteArray& bytes)
{
    if (m_sawText) return; // the text's own rule decides
    double sum = 0;
    const qsizetype samples = bytes.size() / 2;
    const auto* data = reinterpret_cast<const qint16*>(bytes.constData());
    for (qsizetype i = 0; i < samples; ++i)
        sum += double(data[i]) * double(data[i]);
    const bool loud = samples > 0 && std::sqrt(sum / double(samples)) >= speechLevel;
    if (loud) {
        m_heardSpeech = true;
        m_quietBytes = 0;
        return;
    }
    m_quietBytes += bytes.size();
    // 16 kHz, 16-bit, mono: 32000 bytes a second.
    if (!m_heardSpeech || m_quietBytes < qint64(autoFinishDelay * 32000)) return;
    m_heardSpeech = false;
    std::weak_ptr<VolcengineRecognizer> weak = weak_from_this();
    m_main->post([weak, recording] {
        auto self = weak.lock();
        if (!self || self->m_recording.load() != recording || self->m_sawText) return;
        AppLog::log(QStringLiteral("停顿两秒，结束录音"));
        self->stop();
    });
}

void VolcengineRecognizer::stop()
{
    if (!m_isRecording) return;
    m_isRecording = false;
    stopEngine();
    m_converter.reset();

    std::weak_ptr<VolcengineRecognizer> weak = weak_from_this();
    const quint64 recording = m_recording.load();
    m_audioQueue->post([weak, recording] {
        auto self = weak.lock();
        if (!self || self->m_recording.load() != recording) return;
        self->m_client->sendAudio(self->m_audioBuffer, true);
        self->m_audioBuffer.clear();
        self->m_heardSpeech = false;
        self->m_quietBytes = 0;
        self->m_main->post([weak, recording] {
            auto self = weak.lock();
            if (!self || self->m_hasFinished || self->m_recording.load() != recording) return;
            const double timeout = self->m_sawText ? finalTimeout : wholeUtteranceFinalTimeout;
            self->m_finalWorkItem = self->m_scheduler->after(self->m_main, timeout, [weak] {
                if (auto self = weak.lock()) self->finishOnce(self->m_latestText);
            });
        });
    });
}

void VolcengineRecognizer::handlePartial(const QString& text)
{
    if (!m_isRecording || text == m_latestText) return;
    m_latestText = text;
    m_sawText = true;
    if (onTranscript) onTranscript(text);
    // Silence is measured from the last change of the text.
    m_autoFinishWorkItem.cancel();
    std::weak_ptr<VolcengineRecognizer> weak = weak_from_this();
    m_autoFinishWorkItem = m_scheduler->after(m_main, autoFinishDelay, [weak] {
        if (auto self = weak.lock()) self->stop();
    });
}

void VolcengineRecognizer::finishOnce(const QString& text)
{
    if (m_isRecording || m_hasFinished) return;
    cancelScheduledItems();
    m_hasFinished = true;
    m_client->cancel();
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty()) {
        if (onFinal) onFinal(trimmed);
    } else {
        if (onError) onError(QStringLiteral("没有听清，请再说一次"));
    }
}

void VolcengineRecognizer::handleClientError(const RecognitionFailure& error)
{
    AppLog::log(QStringLiteral("豆包识别错误：") + error.description());
    // After stop the final time-out decides the outcome when there is text
    // to fall back on; without any, the failure is the outcome.
    if (!m_isRecording && (m_hasFinished || m_sawText)) return;
    if (m_diagnostics) {
        m_diagnostics->record(QStringLiteral("enhanced_asr_error"), error.description(),
                              {{QStringLiteral("phase"), QStringLiteral("websocket")},
                               {QStringLiteral("recognizer"), QStringLiteral("增强识别")}});
    }
    resetToIdle();
    if (onError) onError(QStringLiteral("语音识别失败：") + error.description());
}

void VolcengineRecognizer::resetToIdle()
{
    // The microphone keeps running until the assistant's next cancel or start.
    cancelScheduledItems();
    m_isRecording = false;
    m_hasFinished = true;
    m_client->cancel();
}

void VolcengineRecognizer::cancel()
{
    cancelScheduledItems();
    stopEngine();
    m_converter.reset();
    ++m_recording;
    // Posted before any audio of a later recording can be, so it only ever
    // drops what was collected before.
    std::weak_ptr<VolcengineRecognizer> weak = weak_from_this();
    m_audioQueue->post([weak] {
        if (auto self = weak.lock()) self->m_audioBuffer.clear();
    });
    m_client->cancel();
    m_latestText.clear();
    m_isRecording = false;
    m_hasFinished = true;
}

void VolcengineRecognizer::cancelScheduledItems()
{
    m_finalWorkItem.cancel();
    m_autoFinishWorkItem.cancel();
}

void VolcengineRecognizer::stopEngine()
{
    if (m_audioInput->isRunning()) {
        m_audioInput->stop();
        m_audioInput->removeTap();
    }
}
