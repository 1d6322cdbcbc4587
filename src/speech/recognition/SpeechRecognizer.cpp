#include "speech/recognition/SpeechRecognizer.h"

#include "speech/recognition/SpeechRecognizerError.h"

#include "core/AppLog.h"

#include <QTextBoundaryFinder>

namespace {

qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

std::shared_ptr<SpeechRecognizer> SpeechRecognizer::create(std::shared_ptr<SpeechEngine> engine,
                                                           std::shared_ptr<AudioInput> audioInput,
                                                           std::shared_ptr<Scheduler> scheduler,
                                                           std::shared_ptr<MainQueue> mainQueue)
{
    return std::shared_ptr<SpeechRecognizer>(
        new SpeechRecognizer(std::move(engine), std::move(audioInput), std::move(scheduler), std::move(mainQueue)));
}

SpeechRecognizer::SpeechRecognizer(std::shared_ptr<SpeechEngine> engine, std::shared_ptr<AudioInput> audioInput,
                                   std::shared_ptr<Scheduler> scheduler, std::shared_ptr<MainQueue> mainQueue)
    : m_engine(std::move(engine)), m_audioInput(std::move(audioInput)), m_scheduler(std::move(scheduler)),
      m_main(std::move(mainQueue))
{
}

SpeechRecognizer::~SpeechRecognizer()
{
    cancelScheduledItems();
    stopEngine();
    if (m_task) m_task->cancel();
}

void SpeechRecognizer::requestPermissions(std::function<void(bool, std::optional<QString>)> completion)
{
    auto askMicrophone = [audio = m_audioInput, completion] {
        audio->requestAccess([completion](bool granted) {
            if (granted) {
                completion(true, std::nullopt);
            } else {
                completion(false, QStringLiteral("没有麦克风权限，请在系统设置中允许。"));
            }
        });
    };
    if (!m_engine) {
        // Nothing to authorise; start() reports the missing recogniser.
        askMicrophone();
        return;
    }
    m_engine->requestAuthorization([completion, askMicrophone](bool authorized) {
        if (!authorized) {
            completion(false, QStringLiteral("没有语音识别权限，请在系统设置中允许。"));
            return;
        }
        askMicrophone();
    });
}

bool SpeechRecognizer::canRecognize() const
{
    return m_engine && (m_engine->isAvailable() || m_engine->supportsOnDeviceRecognition());
}

Result<Unit, QString> SpeechRecognizer::start()
{
    using R = Result<Unit, QString>;
    cancel();
    if (!m_engine) return R::failure(SpeechRecognizerError(SpeechRecognizerError::unavailable).description());
    const bool available = m_engine->isAvailable();
    const bool onDevice = m_engine->supportsOnDeviceRecognition();
    AppLog::log(QStringLiteral("系统识别状态：在线服务=") + flag(available) + QStringLiteral("，本机模型=") +
                flag(onDevice));
    if (!available && !onDevice)
        return R::failure(SpeechRecognizerError(SpeechRecognizerError::unavailable).description());

    SpeechEngine::Options options;
    options.reportPartialResults = true;
    options.addPunctuation = true;
    options.dictation = true;
    if (onDevice) {
        options.requireOnDevice = true;
        AppLog::log(QStringLiteral("系统识别使用本机离线模型"));
    } else {
        AppLog::log(QStringLiteral("系统识别不支持本机模型，需要联网"));
    }

    m_latestText.clear();
    m_isRecording = true;
    m_hasFinished = false;
    const quint64 stamp = ++m_taskStamp;
    std::weak_ptr<SpeechRecognizer> weak = weak_from_this();
    auto main = m_main;
    m_task = m_engine->startTask(
        options, [weak, main, stamp](std::optional<SpeechEngine::Recognition> result, std::optional<QString> error) {
            main->post([weak, stamp, result = std::move(result), error = std::move(error)] {
                if (auto self = weak.lock()) self->handle(stamp, result, error);
            });
        });

    const AudioFormat format = m_audioInput->inputFormat();
    if (!(format.sampleRate > 0)) {
        // Leave no task behind for a recording that never started.
        cancel();
        return R::failure(SpeechRecognizerError(SpeechRecognizerError::audioInputUnavailable).description());
    }
    m_audioInput->removeTap();
    m_audioInput->installTap(tapBufferFrames, [task = m_task, format](const QByteArray& frames) {
        if (task) task->append(frames, format);
    });
    if (const std::optional<QString> error = m_audioInput->start()) {
        m_audioInput->removeTap();
        cancel();
        return R::failure(*error);
    }
    return R::success({});
}

void SpeechRecognizer::handle(quint64 task, const std::optional<SpeechEngine::Recognition>& result,
                              const std::optional<QString>& error)
{
    // After the outcome, or for a task that was cancelled, nothing more is said.
    if (task != m_taskStamp || m_hasFinished) return;
    if (result) {
        const QString text = result->text.trimmed();
        if (!text.isEmpty() && text != m_latestText) {
            m_latestText = text;
            if (onTranscript) onTranscript(text);
            restartSilenceTimeout();
        }
        // While still recording this only keeps the text; the recording's end delivers it.
        if (result->isFinal) finishOnce(m_latestText);
    }
    if (error && !m_hasFinished) {
        if (!m_latestText.isEmpty()) {
            finishOnce(m_latestText);
        } else {
            // The outcome of this recording: the assistant cancels the recogniser next.
            cancelScheduledItems();
            m_hasFinished = true;
            if (onError) onError(QStringLiteral("语音识别失败：") + *error);
        }
    }
}

void SpeechRecognizer::restartSilenceTimeout()
{
    if (!m_isRecording) return;
    m_autoFinishWorkItem.cancel();
    std::weak_ptr<SpeechRecognizer> weak = weak_from_this();
    m_autoFinishWorkItem = m_scheduler->after(m_main, autoFinishDelay, [weak] {
        if (auto self = weak.lock()) self->stop();
    });
}

void SpeechRecognizer::stop()
{
    if (!m_isRecording) return;
    m_isRecording = false;
    stopEngine();
    if (m_task) {
        m_task->endAudio();
        m_task->finish();
    }
    std::weak_ptr<SpeechRecognizer> weak = weak_from_this();
    m_finalWorkItem.cancel();
    m_finalWorkItem = m_scheduler->after(m_main, finalTimeout, [weak] {
        if (auto self = weak.lock()) self->finishOnce(self->m_latestText);
    });
}

void SpeechRecognizer::finishOnce(const QString& text)
{
    if (m_isRecording || m_hasFinished) return;
    cancelScheduledItems();
    m_hasFinished = true;
    m_task.reset();
    const QString trimmed = text.trimmed();
    AppLog::log(QStringLiteral("系统识别收尾：文字长度=") + QString::number(characterCount(trimmed)));
    if (!trimmed.isEmpty()) {
        if (onFinal) onFinal(trimmed);
    } else {
        if (onError) onError(QStringLiteral("没有听清，请再说一次"));
    }
}

void SpeechRecognizer::cancel()
{
    cancelScheduledItems();
    stopEngine();
    if (m_task) {
        m_task->endAudio();
        m_task->cancel();
        m_task.reset();
    }
    ++m_taskStamp;
    m_latestText.clear();
    m_isRecording = false;
    m_hasFinished = true;
}

void SpeechRecognizer::cancelScheduledItems()
{
    m_finalWorkItem.cancel();
    m_autoFinishWorkItem.cancel();
}

void SpeechRecognizer::stopEngine()
{
    if (m_audioInput->isRunning()) {
        m_audioInput->stop();
        m_audioInput->removeTap();
    }
}
