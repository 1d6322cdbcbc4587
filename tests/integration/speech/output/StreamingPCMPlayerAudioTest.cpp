#include "speech/output/StreamingPCMPlayer.h"

#include "platform/linux/QtMainQueue.h"
#include "platform/linux/QtPCMOutput.h"

#include "SpeakerRecorder.h"
#include "support/TestHelpers.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// `seconds` of a 440 Hz tone as 24 kHz mono s16le.
QByteArray tone(double seconds, int amplitude = 12000)
{
    const int frames = int(seconds * 24000);
    QByteArray out(frames * 2, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i) {
        const auto sample = int16_t(amplitude * std::sin(2 * M_PI * 440 * i / 24000.0));
        std::memcpy(out.data() + 2 * i, &sample, 2);
    }
    return out;
}

class StreamingPCMPlayerAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestHelpers::haveHeadlessSession()) GTEST_SKIP() << "needs the headless audio session";
    }
    QtPCMOutputFactory outputs;
    std::shared_ptr<QtMainQueue> main = std::make_shared<QtMainQueue>();
};

TEST_F(StreamingPCMPlayerAudioTest, ChunksReachTheSpeakerAndIdleFollowsTheLastOneOnce)
{
    SpeakerRecorder recorder;
    ASSERT_TRUE(recorder.start());
    TestHelpers::waitUntil([] { return false; }, 300); // let the recorder attach

    StreamingPCMPlayer player(outputs, main);
    int started = 0;
    int idle = 0;
    qint64 idleAfterMs = -1;
    QElapsedTimer clock;
    player.onStarted = [&] { ++started; };
    player.onPlaybackIdle = [&] {
        ++idle;
        idleAfterMs = clock.elapsed();
    };

    clock.start();
    for (int i = 0; i < 3; ++i)
        player.enqueue(tone(0.3));
    EXPECT_EQ(player.scheduledBuffers(), 3);
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return idle > 0; }, 10000));
    TestHelpers::waitUntil([] { return false; }, 500); // nothing more may follow
    const QByteArray recorded = recorder.stop();

    EXPECT_EQ(started, 1);
    EXPECT_EQ(idle, 1);
    EXPECT_EQ(player.scheduledBuffers(), 0);
    // Idle means played: 0.9 s of audio cannot be done much sooner.
    EXPECT_GE(idleAfterMs, 850);
    EXPECT_GT(SpeakerRecorder::peak(recorded), 2000) << "recorded " << recorded.size() << " bytes";
}

TEST_F(StreamingPCMPlayerAudioTest, StopDiscardsQueuedAudioWithoutIdle)
{
    StreamingPCMPlayer player(outputs, main);
    int idle = 0;
    player.onPlaybackIdle = [&] { ++idle; };
    player.enqueue(tone(2.0));
    ASSERT_TRUE(player.isPlaying());
    TestHelpers::waitUntil([] { return false; }, 200);
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    TestHelpers::waitUntil([] { return false; }, 2500);
    EXPECT_EQ(idle, 0);

    // Playback starts again with the next chunk.
    int started = 0;
    player.onStarted = [&] { ++started; };
    player.enqueue(tone(0.1));
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(TestHelpers::waitUntil([&] { return idle == 1; }, 5000));
}

} // namespace
