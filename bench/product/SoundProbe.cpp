// Sound timing for bench-product.
//
//   parec ... | bench_sound_probe listen     prints "onset S" / "offset S" for
//       each stretch of sound in 16 kHz mono s16le on stdin (S: the sample
//       number) and "fit S T" after every read: sample S had arrived by T,
//       in ms since local midnight (as the program's log writes time stamps);
//   bench_sound_probe floor N               plays N short tones into a 24 kHz
//       stream opened a second before and left idle, printing "played T"
//       when each is handed over: what an already-open stream needs to be heard.
#include <QAudioSink>
#include <QCoreApplication>
#include <QDateTime>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

double preciseMsOfDay()
{
    // Wall clock with sub-millisecond resolution.
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const double local = double(QDateTime::currentDateTime().offsetFromUtc()) * 1000.0;
    const double ms = double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6 + local;
    return std::fmod(ms, 86400000.0);
}

int listen()
{
    constexpr int rate = 16000;
    constexpr int threshold = 600;        // well above the null sink's silence
    constexpr int quietToEnd = rate / 20; // 50 ms of quiet ends a stretch
    bool sounding = false;
    long quietRun = 0;
    long long position = 0; // samples read so far
    long long lastLoud = 0;
    // Where sample 0 lies on the wall clock: every sample arrives after it was
    // recorded, so (arrival - position) bounds it from above. The recorder's
    // sample clock drifts against the wall clock over a long run, so every
    // read is printed ("fit P T": sample P had arrived by T) and the reader
    // takes the smallest bound near the sample it times.
    std::vector<int16_t> buffer(rate / 200); // 5 ms reads
    for (;;) {
        const ssize_t n = read(0, buffer.data(), buffer.size() * 2);
        if (n <= 0) break;
        const long samples = long(n / 2);
        std::printf("fit %lld %.2f\n", position + samples, preciseMsOfDay());
        for (long i = 0; i < samples; ++i, ++position) {
            if (std::abs(int(buffer[size_t(i)])) >= threshold) {
                if (!sounding) std::printf("onset %lld\n", position);
                sounding = true;
                quietRun = 0;
                lastLoud = position;
            } else if (sounding && ++quietRun >= quietToEnd) {
                std::printf("offset %lld\n", lastLoud);
                sounding = false;
            }
        }
        std::fflush(stdout);
    }
    return 0;
}

QByteArray tone(double seconds)
{
    const int frames = int(seconds * 24000);
    QByteArray out(frames * 2, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i) {
        const auto sample = int16_t(12000 * std::sin(2 * M_PI * 440 * i / 24000.0));
        std::memcpy(out.data() + 2 * i, &sample, 2);
    }
    return out;
}

int floorTones(int count)
{
    QAudioFormat format;
    format.setSampleRate(24000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    QAudioSink sink(QMediaDevices::defaultAudioOutput(), format);
    sink.setBufferSize(format.bytesForDuration(40000));
    QIODevice* device = sink.start();
    if (!device) return 1;
    const QByteArray sound = tone(0.04); // fits the stream's buffer in one write
    int played = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (played == count) {
            QCoreApplication::quit();
            return;
        }
        const double at = preciseMsOfDay();
        device->write(sound);
        std::printf("played %.1f\n", at);
        std::fflush(stdout);
        ++played;
    });
    QTimer::singleShot(1000, [&] { timer.start(700); });
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("listen")) return listen();
    if (mode == QLatin1String("floor")) return floorTones(argc > 2 ? std::atoi(argv[2]) : 5);
    std::fprintf(stderr, "usage: %s listen | floor [N]\n", argv[0]);
    return 2;
}
