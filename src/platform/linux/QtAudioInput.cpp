#include "platform/linux/QtAudioInput.h"

#include "platform/linux/QtSerialQueue.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>

#include <future>

namespace {

AudioFormat::SampleType sampleType(QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8:
        return AudioFormat::SampleType::uint8;
    case QAudioFormat::Int16:
        return AudioFormat::SampleType::int16;
    case QAudioFormat::Int32:
        return AudioFormat::SampleType::int32;
    case QAudioFormat::Float:
        return AudioFormat::SampleType::float32;
    default:
        return AudioFormat::SampleType::unknown;
    }
}

template <typename F> auto runBlocking(QtSerialQueue& queue, F work) -> decltype(work())
{
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    queue.post([&task] { task(); });
    return result.get();
}

} // namespace

QtAudioInput::QtAudioInput() : m_thread(std::make_shared<QtSerialQueue>(QStringLiteral("voxbee.audio-input"))) {}

QtAudioInput::~QtAudioInput()
{
    stop();
}

AudioFormat QtAudioInput::inputFormat()
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) return {};
    const QAudioFormat preferred = device.preferredFormat();
    if (!preferred.isValid()) return {};
    return {double(preferred.sampleRate()), preferred.channelCount(), sampleType(preferred.sampleFormat())};
}

void QtAudioInput::installTap(int bufferFrames, Tap tap)
{
    std::lock_guard lock(m_tapMutex);
    m_bufferFrames = bufferFrames > 0 ? bufferFrames : 1024;
    m_tap = std::move(tap);
}

void QtAudioInput::removeTap()
{
    std::lock_guard lock(m_tapMutex);
    m_tap = {};
}

std::optional<QString> QtAudioInput::start()
{
    if (m_running) return std::nullopt;
    return runBlocking(*m_thread, [this] { return startOnThread(); });
}

void QtAudioInput::stop()
{
    if (!m_running && !m_source) return;
    runBlocking(*m_thread, [this] { stopOnThread(); });
}

void QtAudioInput::requestAccess(std::function<void(bool)> completion)
{
    if (completion) completion(true);
}

std::optional<QString> QtAudioInput::startOnThread()
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) return QStringLiteral("没有找到可用的麦克风。");
    const QAudioFormat format = device.preferredFormat();
    m_format = {double(format.sampleRate()), format.channelCount(), sampleType(format.sampleFormat())};
    m_pending.clear();
    m_source = new QAudioSource(device, format);
    m_device = m_source->start();
    if (!m_device || m_source->error() != QAudio::NoError) {
        const int code = int(m_source->error());
        delete m_source;
        m_source = nullptr;
        m_device = nullptr;
        return QStringLiteral("无法打开麦克风（错误 %1）。").arg(code);
    }
    QObject::connect(m_device, &QIODevice::readyRead, m_source, [this] { readAvailable(); });
    m_running = true;
    return std::nullopt;
}

void QtAudioInput::stopOnThread()
{
    m_running = false;
    if (m_source) {
        m_source->stop();
        delete m_source;
    }
    m_source = nullptr;
    m_device = nullptr;
    m_pending.clear();
}

void QtAudioInput::readAvailable()
{
    if (!m_device) return;
    m_pending.append(m_device->readAll());
    Tap tap;
    int frames;
    {
        std::lock_guard lock(m_tapMutex);
        tap = m_tap;
        frames = m_bufferFrames;
    }
    const qsizetype chunk = qsizetype(frames) * m_format.bytesPerFrame();
    if (chunk <= 0) return;
    while (m_pending.size() >= chunk) {
        const QByteArray buffer = m_pending.left(chunk);
        m_pending.remove(0, chunk);
        if (tap && m_running) tap(buffer);
    }
}
