#include "challenge/ChallengeVoice.h"
#include "ChallengeTestDoubles.h"

#include <gtest/gtest.h>

namespace {

class ChallengeVoiceTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeSessionPresence> session = std::make_shared<FakeSessionPresence>();
    std::shared_ptr<FakeCloudVoice> cloud = std::make_shared<FakeCloudVoice>();
    std::shared_ptr<FakeSystemVoice> system = std::make_shared<FakeSystemVoice>();
    ChallengeVoice voice{session, cloud, system, [] { return QStringLiteral("zh_female_test"); }};
};

TEST_F(ChallengeVoiceTest, signedOutReadsWithTheSystemVoice)
{
    voice.speak("你好");
    EXPECT_TRUE(cloud->speakers.isEmpty());
    EXPECT_EQ(system->spoken, QStringList{"你好"});
    EXPECT_DOUBLE_EQ(system->styles[0].rate, 0.48);
    EXPECT_DOUBLE_EQ(system->styles[0].pitchMultiplier, 1.0);
    EXPECT_DOUBLE_EQ(system->styles[0].volume, 1.0);
    EXPECT_EQ(system->styles[0].language, "zh-CN");
    EXPECT_FALSE(voice.isEnhancedVoiceAvailable());
}

TEST_F(ChallengeVoiceTest, signedInStreamsTheWholeTextWithTheChosenSpeaker)
{
    session->signedIn = true;
    voice.speak("第一句。第二句。");
    EXPECT_EQ(cloud->speakers, QStringList{"zh_female_test"});
    EXPECT_EQ(cloud->sent, QStringList{"第一句。第二句。"});
    ASSERT_EQ(cloud->finished.size(), 1);
    EXPECT_EQ(cloud->finished[0], *cloud->current);
    EXPECT_TRUE(system->spoken.isEmpty());
}

TEST_F(ChallengeVoiceTest, unstartableSessionFallsBackAtOnce)
{
    session->signedIn = true;
    cloud->refuseStart = true;
    voice.speak("读题");
    EXPECT_EQ(system->spoken, QStringList{"读题"});
    EXPECT_TRUE(cloud->sent.isEmpty());
}

TEST_F(ChallengeVoiceTest, streamingErrorFailsOverOnceAndStaleErrorsAreDropped)
{
    session->signedIn = true;
    voice.speak("第一题");
    const QUuid first = *cloud->current;
    voice.speak("第二题"); // replaces the first session
    const QUuid second = *cloud->current;
    const int cancelsBefore = cloud->cancelCount;

    cloud->fail(first, "旧会话的错误");
    EXPECT_TRUE(system->spoken.isEmpty());

    cloud->fail(second, "连接断开");
    EXPECT_EQ(system->spoken, QStringList{"第二题"});
    EXPECT_EQ(cloud->cancelCount, cancelsBefore + 1);
    cloud->fail(second, "又一个错误");
    EXPECT_EQ(system->spoken.size(), 1);

    // Stopping silences both and makes later reports of that session stale.
    voice.speak("第三题");
    const QUuid third = *cloud->current;
    const int systemStops = system->stopCount;
    voice.stop();
    EXPECT_EQ(system->stopCount, systemStops + 1);
    cloud->fail(third, "晚到的错误");
    EXPECT_EQ(system->spoken.size(), 1);
}

} // namespace
