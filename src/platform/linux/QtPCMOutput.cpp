#include "platform/linux/QtPCMOutput.h"

#include "core/AppLog.h"

#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>

QtPCMOutput::QtPCMOutput(int sampleRate, int channelCount) : m_timer(new QTimer)
{
    m_format.setSampleRate(sampleRate);
    m_format.setChannelCount(channelCount);
    m_format.setSampleFormat(QAudioFormat::Int16);
    m_clock.start();
    // Refills the stream as it plays and reports finished chunks; runs only
    // while something waits.
    m_timer->setInterval(5);
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] {
        pump();
        if (!reportPlayed()) return;
        if (m_chunks.empty() && m_pending.empty()) m_timer->stop();
    });
}

QtPCMOutput::~QtPCMOutput()
{
    m_chunks.clear();
    m_pending.clear();
    if (m_sink) {
        m_sink->disconnect();
        m_sink->stop();
        delete m_sink;
    }
    delete m_timer;
}

std::optional<QString> QtPCMOutput::start()
{
    // After a change of devices the stream moves to the new default once
    // nothing is left to hear on the old one.
    if (m_sink && m_outputsChanged && !isAudible()) closeSink();
    if (isRunning()) {
        pump();
        return std::nullopt;
    }
    closeSink();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return QStringLiteral("没有可用的音频输出设备");
    if (!device.isFormatSupported(m_format))
        return QStringLiteral("音频输出设备不支持 %1 Hz 的音频").arg(m_format.sampleRate());
    if (!m_devices) {
        m_devices = std::make_unique<QMediaDevices>();
        QObject::connect(m_devices.get(), &QMediaDevices::audioOutputsChanged, m_timer,
                         [this] { m_outputsChanged = true; });
    }
    auto* sink = new QAudioSink(device, m_format);
    sink->setBufferSize(m_format.bytesForDuration(qint64(kBufferMs) * 1000));
    QIODevice* input = sink->start();
    if (!input || sink->state() == QAudio::StoppedState) {
        const auto error = sink->error();
        delete sink;
        return error == QAudio::OpenError ? QStringLiteral("无法打开音频输出设备") : QStringLiteral("音频输出设备出错");
    }
    QObject::connect(sink, &QAudioSink::stateChanged, m_timer, [this, sink](QAudio::State state) {
        if (state == QAudio::StoppedState && sink->error() != QAudio::NoError && m_sink == sink)
            AppLog::log(QStringLiteral("PCM 播放器启动失败：音频输出设备出错"));
    });
    m_sink = sink;
    m_device = input;
    m_sinkDevice = device;
    m_outputsChanged = false;
    m_streamEndUs = nowUs();
    pump();
    return std::nullopt;
}

bool QtPCMOutput::isRunning() const
{
    return m_sink && m_device && m_sink->state() != QAudio::StoppedState;
}

void QtPCMOutput::schedule(const QByteArray& pcm, std::function<void()> played)
{
    m_chunks.push_back({pcm, 0, std::move(played)});
    pump();
}

bool QtPCMOutput::isAudible() const
{
    return m_sink && m_streamEndUs > nowUs();
}

void QtPCMOutput::pump()
{
    if (!isRunning()) return;
    const bool ranDry = !isAudible();
    const int frameBytes = m_format.bytesPerFrame();
    qint64 room = m_sink->bytesFree();
    qint64 wrote = 0;
    while (room >= frameBytes && !m_chunks.empty()) {
        Chunk& chunk = m_chunks.front();
        qint64 n = std::min<qint64>(room, chunk.data.size() - chunk.written);
        n -= n % frameBytes;
        if (n > 0) {
            write(chunk.data.mid(chunk.written, n));
            chunk.written += n;
            room -= n;
            wrote += n;
        }
        if (chunk.written < chunk.data.size() - chunk.data.size() % frameBytes) break;
        m_pending.push_back({m_streamEndUs, std::move(chunk.played)});
        m_chunks.pop_front();
    }
    // A stream that ran dry plays again only once it holds its pre-buffer;
    // a short last piece is topped up with silence so that it is heard.
    const qint64 fill = m_format.bytesForDuration(qint64(kBufferMs) * 1000);
    if (ranDry && wrote > 0 && wrote < fill && m_chunks.empty()) {
        const qint64 pad = std::min(fill - wrote, room) / frameBytes * frameBytes;
        if (pad > 0) write(QByteArray(pad, '\0'));
    }
    if ((!m_chunks.empty() || !m_pending.empty()) && !m_timer->isActive()) m_timer->start();
}

void QtPCMOutput::write(const QByteArray& bytes)
{
    const qint64 written = m_device->write(bytes);
    if (written <= 0) return;
    // Played right after what is already in the stream, or from now on.
    m_streamEndUs = std::max(m_streamEndUs, nowUs()) + m_format.durationForBytes(qint32(written));
}

bool QtPCMOutput::reportPlayed()
{
    const qint64 now = nowUs();
    const std::weak_ptr<char> alive = m_alive;
    while (!m_pending.empty() && m_pending.front().endUs <= now) {
        auto played = std::move(m_pending.front().played);
        m_pending.pop_front();
        // May stop or schedule on this output, or let its owner delete it
        // (a preview that has ended).
        if (played) played();
        if (alive.expired()) return false;
    }
    return true;
}

void QtPCMOutput::stop()
{
    m_timer->stop();
    m_chunks.clear();
    m_pending.clear();
    if (!isAudible()) return;
    // What the stream still holds would play on: the stream goes, and a
    // fresh one is opened for whatever comes next.
    closeSink();
    QTimer::singleShot(0, m_timer, [this] {
        if (!m_sink) start();
    });
}

void QtPCMOutput::closeSink()
{
    if (m_sink) {
        m_sink->disconnect();
        m_sink->stop();
        m_sink->deleteLater();
    }
    m_sink = nullptr;
    m_device = nullptr;
    m_streamEndUs = nowUs();
}
