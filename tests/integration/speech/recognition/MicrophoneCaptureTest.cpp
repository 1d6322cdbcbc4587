#include "speech/recognition/VolcengineRecognizer.h"

#include "platform/linux/QtAudioInput.h"
#include "platform/linux/QtMainQueue.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/QtSerialQueue.h"
#include "platform/linux/QtWebSocket.h"
#include "platform/testing/RecordingDiagnostics.h"

#include "support/TestHelpers.h"

#include "RecognitionServer.h"

#include <QDir>
#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A mono 16-bit WAV of a 440 Hz tone.
QByteArray toneWav(int sampleRate, double seconds)
{
    QByteArray pcm;
    const int frames = int(sampleRate * seconds);
    for (int i = 0; i < frames; ++i) {
        char b[2];
        qToLittleEndian<qint16>(qint16(std::lround(12000 * std::sin(2 * M_PI * 440 * i / sampleRate))), b);
        pcm.append(b, 2);
    }
    auto u32 = [](quint32 v) {
        char b[4];
        qToLittleEndian<quint32>(v, b);
        return QByteArray(b, 4);
    };
    auto u16 = [](quint16 v) {
        char b[2];
        qToLittleEndian<quint16>(v, b);
        return QByteArray(b, 2);
    };
    return "RIFF" + u32(quint32(36 + pcm.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(quint32(sampleRate)) +
           u32(quint32(sampleRate * 2)) + u16(2) + u16(16) + "data" + u32(quint32(pcm.size())) + pcm;
}

double rms16(const QByteArray& pcm)
{
    double sum = 0;
    const qsizetype n = pcm.size() / 2;
    for (qsizetype i = 0; i < n; ++i) {
        const double v = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
        sum += v * v;
    }
    return n ? std::sqrt(sum / double(n)) : 0;
}

TEST(MicrophoneCaptureTest, VirtualMicrophoneArrivesAs16kMonoSegments)
{
    if (!TestHelpers::haveHeadlessSession()) GTEST_SKIP() << "needs the headless session's PulseAudio";

    RecognitionServer server;
    server.answerAudio = false; // no text: stop() ends the recording, the service's empty final the wait
    const QUrl base = server.base();
    QtSerialQueueFactory queues;
    auto audio = std::make_shared<QtAudioInput>();
    // Qt Multimedia 6.4 does not always list the session's PulseAudio sources
    // (pactl does); without a device there is nothing to capture here.
    if (!(audio->inputFormat().sampleRate > 0)) GTEST_SKIP() << "Qt Multimedia reports no audio input device";
    auto recognizer = VolcengineRecognizer::create(
        VoiceEndpointFactory([] { return std::optional(QStringLiteral("tok")); }, [base] { return base; }),
        std::make_shared<QtWebSocketFactory>(), audio, queues, std::make_shared<QtScheduler>(),
        std::make_shared<QtMainQueue>(), std::make_shared<RecordingDiagnostics>());
    std::optional<QString> outcome;
    recognizer->onFinal = [&](const QString& t) { outcome = t; };
    recognizer->onError = [&](const QString& t) { outcome = t; };

    const QString wav = QDir::temp().filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(TestHelpers::writeFile(wav, toneWav(44100, 1.5)));
    const auto started = recognizer->start();
    ASSERT_TRUE(started.ok()) << started.error().toStdString();

    QProcess player;
    player.start(
        QStringLiteral("paplay"),
        {QStringLiteral("-d"), qEnvironmentVariable("VOXBEE_PULSE_MIC_SINK", QStringLiteral("voxbee_mic")), wav});
    ASSERT_TRUE(player.waitForStarted(5000));
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return player.state() == QProcess::NotRunning; }, 10000));
    TestHelpers::waitUntil([] { return false; }, 300);
    recognizer->stop();
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return bool(outcome); }, 15000));
    EXPECT_EQ(*outcome, QStringLiteral("没有听清，请再说一次")); // the relay never recognised anything

    std::vector<QByteArray> segments;
    bool sawLast = false;
    for (const auto& r : server.received) {
        if (r.request.messageType != ASRProtocol::audioOnlyRequest) continue;
        if (r.request.isLast()) {
            sawLast = true;
            EXPECT_LT(r.request.payload.size(), 6400);
        } else {
            EXPECT_EQ(r.request.payload.size(), 6400);
            segments.push_back(r.request.payload);
        }
    }
    EXPECT_TRUE(sawLast);
    // 1.5 s of tone at 16 kHz mono 16-bit is 7.5 segments; capture around it adds a little.
    ASSERT_GE(segments.size(), 6u);
    const double loudest =
        rms16(*std::max_element(segments.begin(), segments.end(),
                                [](const QByteArray& a, const QByteArray& b) { return rms16(a) < rms16(b); }));
    // The tone's level (about 8,500) survives; plain silence would be 0.
    EXPECT_GT(loudest, 3000);
    EXPECT_LT(loudest, 12000);

    recognizer->cancel();
    recognizer.reset();
    TestHelpers::waitUntil([] { return false; }, 400);
}

} // namespace
