#include "platform/linux/QtPCMOutput.h"

#include "core/AppLog.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>

#include <cstring>
#include <limits>

// Serves scheduled chunks to the sink and silence in between, remembering at
// which stream position each chunk ends.
class PCMChunkSource : public QIODevice {
public:
    struct Chunk {
        QByteArray data;
        std::function<void()> played;
    };
    struct Delivered {
        qint64 endPosition;
        std::function<void()> played;
    };

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return std::numeric_limits<int>::max() + QIODevice::bytesAvailable(); }

    void clearAll()
    {
        chunks.clear();
        delivered.clear();
        offsetInFront = 0;
        position = 0;
    }

    std::deque<Chunk> chunks;
    std::deque<Delivered> delivered;
    qsizetype offsetInFront = 0;
    qint64 position = 0; // bytes handed to the sink since start
    int bytesPerFrame = 2;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        maxSize -= maxSize % bytesPerFrame;
        qint64 written = 0;
        while (written < maxSize && !chunks.empty()) {
            Chunk& front = chunks.front();
            const qint64 n = std::min<qint64>(maxSize - written, front.data.size() - offsetInFront);
            std::memcpy(data + written, front.data.constData() + offsetInFront, size_t(n));
            written += n;
            offsetInFront += n;
            if (offsetInFront == front.data.size()) {
                delivered.push_back({position + written, std::move(front.played)});
                chunks.pop_front();
                offsetInFront = 0;
            }
        }
        // Keep the stream clock running with silence.
        std::memset(data + written, 0, size_t(maxSize - written));
        position += maxSize;
        return maxSize;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
};

QtPCMOutput::QtPCMOutput(int sampleRate, int channelCount) : m_source(new PCMChunkSource), m_progress(new QTimer)
{
    m_format.setSampleRate(sampleRate);
    m_format.setChannelCount(channelCount);
    m_format.setSampleFormat(QAudioFormat::Int16);
    m_source->bytesPerFrame = m_format.bytesPerFrame();
    // Unbuffered: QIODevice would otherwise read 16 KB ahead, delaying new chunks.
    m_source->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_progress->setInterval(10);
    QObject::connect(m_progress, &QTimer::timeout, m_progress, [this] { reportPlayed(); });
}

QtPCMOutput::~QtPCMOutput()
{
    stop();
    delete m_progress;
    delete m_source;
}

std::optional<QString> QtPCMOutput::start()
{
    if (isRunning()) return std::nullopt;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return QStringLiteral("没有可用的音频输出设备");
    if (!device.isFormatSupported(m_format))
        return QStringLiteral("音频输出设备不支持 %1 Hz 的音频").arg(m_format.sampleRate());
    delete m_sink;
    auto* sink = new QAudioSink(device, m_format);
    m_sink = sink;
    m_source->delivered.clear();
    m_source->position = 0;
    sink->start(m_source);
    if (sink->error() != QAudio::NoError || sink->state() == QAudio::StoppedState) {
        const auto error = sink->error();
        delete sink;
        return error == QAudio::OpenError ? QStringLiteral("无法打开音频输出设备") : QStringLiteral("音频输出设备出错");
    }
    QObject::connect(sink, &QAudioSink::stateChanged, m_progress, [this, sink](QAudio::State state) {
        if (state == QAudio::StoppedState && sink->error() != QAudio::NoError && m_sink == sink)
            AppLog::log(QStringLiteral("PCM 播放器启动失败：音频输出设备出错"));
    });
    m_progress->start();
    return std::nullopt;
}

bool QtPCMOutput::isRunning() const
{
    return m_sink && m_sink->state() != QAudio::StoppedState;
}

void QtPCMOutput::schedule(const QByteArray& pcm, std::function<void()> played)
{
    m_source->chunks.push_back({pcm, std::move(played)});
}

void QtPCMOutput::stop()
{
    m_progress->stop();
    if (m_sink) {
        m_sink->disconnect();
        m_sink->stop();
        delete m_sink;
    }
    m_source->clearAll();
}

void QtPCMOutput::reportPlayed()
{
    if (!m_sink) return;
    const qint64 playedBytes = m_format.bytesForDuration(m_sink->processedUSecs());
    while (!m_source->delivered.empty() && m_source->delivered.front().endPosition <= playedBytes) {
        auto played = std::move(m_source->delivered.front().played);
        m_source->delivered.pop_front();
        if (played) played(); // may stop or schedule on this output
        if (!m_sink) return;
    }
}
