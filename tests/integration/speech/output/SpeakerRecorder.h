#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <cstring>

// Records what reaches the headless session's speaker (the monitor of the
// null sink) as 16 kHz mono s16le, through parec.
class SpeakerRecorder {
public:
    bool start()
    {
        m_process.start(QStringLiteral("parec"),
                        {QStringLiteral("-d"),
                         qEnvironmentVariable("VOXBEE_PULSE_SPEAKER", QStringLiteral("voxbee_speaker")) +
                             QStringLiteral(".monitor"),
                         QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                         QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
        return m_process.waitForStarted(5000);
    }

    // Stops recording and returns everything recorded.
    QByteArray stop()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
        return m_process.readAllStandardOutput();
    }

    // Loudest sample of 16-bit PCM, 0..32767.
    static int peak(const QByteArray& pcm)
    {
        int loudest = 0;
        for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
            int16_t sample;
            std::memcpy(&sample, pcm.constData() + i, 2);
            loudest = std::max(loudest, std::abs(int(sample)));
        }
        return loudest;
    }

private:
    QProcess m_process;
};
