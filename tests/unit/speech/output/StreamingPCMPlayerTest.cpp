#include "speech/output/StreamingPCMPlayer.h"

#include "core/AppLog.h"
#include "platform/testing/FakePCMOutput.h"
#include "platform/testing/VirtualClock.h"

#include "support/TestHelpers.h"

#include <QDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

class StreamingPCMPlayerTest : public ::testing::Test {
protected:
    StreamingPCMPlayerTest()
    {
        player.onStarted = [this] { ++started; };
        player.onPlaybackIdle = [this] { idleAt.push_back(played); };
    }

    // The device finishes the oldest chunk; the completion reaches the main thread.
    void playOne()
    {
        ASSERT_TRUE(output()->playNext());
        ++played;
        clock->runPending();
    }
    FakePCMOutput* output() { return outputs.latest(); }

    std::shared_ptr<VirtualClock> clock = VirtualClock::create();
    FakePCMOutputFactory outputs;
    StreamingPCMPlayer player{outputs, clock->mainQueue()};
    int started = 0;
    int played = 0;
    std::vector<int> idleAt; // number of chunks played when idle was reported
};

TEST_F(StreamingPCMPlayerTest, OutputIs24kHzMono)
{
    ASSERT_TRUE(output());
    EXPECT_EQ(output()->sampleRate(), 24000);
    EXPECT_EQ(output()->channelCount(), 1);
}

TEST_F(StreamingPCMPlayerTest, MalformedChunksAreDroppedWhole)
{
    for (int size : {0, 1, 3, 4801})
        player.enqueue(QByteArray(size, '\1'));
    EXPECT_TRUE(output()->chunks.empty());
    EXPECT_EQ(output()->startCount, 0);
    EXPECT_EQ(player.scheduledBuffers(), 0);

    const QByteArray chunk = QByteArray::fromHex("0100ff7f0080") + QByteArray(4794, '\0'); // 2,400 frames
    player.enqueue(chunk);
    ASSERT_EQ(output()->chunks.size(), 1u);
    EXPECT_EQ(output()->chunks[0], chunk) << "samples go out as they came";
    EXPECT_EQ(player.scheduledBuffers(), 1);
}

TEST_F(StreamingPCMPlayerTest, StartsOnceAndReportsIdleAfterTheLastOfThreeChunks)
{
    for (int i = 0; i < 3; ++i)
        player.enqueue(QByteArray(4800, '\1'));
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.scheduledBuffers(), 3);

    playOne();
    EXPECT_EQ(player.scheduledBuffers(), 2);
    playOne();
    EXPECT_EQ(player.scheduledBuffers(), 1);
    EXPECT_TRUE(idleAt.empty());
    playOne();
    EXPECT_EQ(idleAt, std::vector<int>{3});
    EXPECT_EQ(player.scheduledBuffers(), 0);

    // More audio after running dry plays on: no second start, a second idle.
    player.enqueue(QByteArray(2, '\1'));
    playOne();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(output()->startCount, 1);
    EXPECT_EQ(idleAt, (std::vector<int>{3, 4}));
}

TEST_F(StreamingPCMPlayerTest, FailedStartIsLoggedAndRetriedByTheNextChunk)
{
    const QString log = QDir::temp().filePath(QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".log"));
    AppLog::setLogFilePath(log);
    AppLog::setMirrorToStandardError(false);
    output()->startError = QStringLiteral("设备忙");
    player.enqueue(QByteArray(4, '\1'));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(QString::fromUtf8(TestHelpers::readFile(log)).contains(QStringLiteral("PCM 播放器启动失败：设备忙")));
    AppLog::setLogFilePath(QString());
    AppLog::setMirrorToStandardError(true);

    output()->startError.reset();
    player.enqueue(QByteArray(4, '\2'));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(player.scheduledBuffers(), 2);
    playOne();
    playOne();
    EXPECT_EQ(idleAt, std::vector<int>{2}) << "the chunk that waited for the start is played too";
}

TEST_F(StreamingPCMPlayerTest, StopDiscardsEverythingWithoutIdle)
{
    player.enqueue(QByteArray(4, '\1'));
    player.enqueue(QByteArray(4, '\1'));
    // One completion is already on its way to the main thread when the owner stops.
    ASSERT_TRUE(output()->playNext());
    player.stop();
    clock->runPending();
    EXPECT_TRUE(idleAt.empty());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.scheduledBuffers(), 0);
    EXPECT_EQ(output()->stopCount, 1);
    EXPECT_EQ(output()->waitingCount(), 0u);

    // Playback begins afresh with the next chunk, and its count is right.
    player.enqueue(QByteArray(4, '\1'));
    EXPECT_EQ(started, 2);
    EXPECT_EQ(player.scheduledBuffers(), 1);
    playOne();
    EXPECT_EQ(idleAt.size(), 1u);
}

// Sentences and turns, with stops between them, all play on the one output
// made with the player; a stop drops what the output still had queued.
TEST_F(StreamingPCMPlayerTest, OneOutputServesEveryTurnAndStopDropsItsQueue)
{
    FakePCMOutput* device = output();
    player.prepare();
    EXPECT_TRUE(device->isRunning()) << "opened ahead of the first chunk";
    EXPECT_EQ(started, 0);
    EXPECT_FALSE(player.isPlaying());

    for (int turn = 0; turn < 3; ++turn) {
        SCOPED_TRACE(turn);
        player.prepare();
        for (int i = 0; i < 4; ++i)
            player.enqueue(QByteArray(480, char(turn)));
        EXPECT_EQ(started, turn + 1);
        playOne();
        player.stop();
        EXPECT_EQ(device->waitingCount(), 0u) << "the queued chunks are gone";
        EXPECT_FALSE(device->playNext());
        clock->runPending();
        EXPECT_TRUE(idleAt.empty());
    }
    EXPECT_EQ(outputs.outputs, std::vector<FakePCMOutput*>{device});
    EXPECT_EQ(device->stopCount, 3);
    EXPECT_EQ(device->chunks.size(), 12u);
}

TEST_F(StreamingPCMPlayerTest, CompletionAfterThePlayerIsGoneIsHarmless)
{
    auto lone = std::make_unique<StreamingPCMPlayer>(outputs, clock->mainQueue());
    FakePCMOutput* device = outputs.latest();
    int idle = 0;
    lone->onPlaybackIdle = [&] { ++idle; };
    lone->enqueue(QByteArray(4, '\1'));
    device->playNext(); // posted to the main thread
    lone.reset();
    clock->runPending();
    EXPECT_EQ(idle, 0);
}

} // namespace
