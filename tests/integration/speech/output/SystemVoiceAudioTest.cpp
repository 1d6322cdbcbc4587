#include "speech/output/SystemVoice.h"

#include "platform/linux/EspeakSpeechSynthesizer.h"
#include "platform/linux/QtMainQueue.h"
#include "platform/linux/QtPCMOutput.h"
#include "platform/linux/QtSerialQueue.h"

#include "SpeakerRecorder.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace {

class SystemVoiceAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        synthesizer = EspeakSpeechSynthesizer::create(std::make_shared<QtMainQueue>(), queues,
                                                      std::make_shared<QtPCMOutputFactory>());
        synthesizer->onStart = [this](auto id) { events << QStringLiteral("start %1").arg(id); };
        synthesizer->onFinish = [this](auto id) { events << QStringLiteral("finish %1").arg(id); };
        synthesizer->onCancel = [this](auto id) { events << QStringLiteral("cancel %1").arg(id); };
    }
    QtSerialQueueFactory queues;
    std::shared_ptr<EspeakSpeechSynthesizer> synthesizer;
    QStringList events;
};

TEST_F(SystemVoiceAudioTest, MandarinIsTheChineseVoice)
{
    const auto voice = SystemVoice::preferredChineseVoice(*synthesizer);
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->language, QStringLiteral("zh-CN"));
    EXPECT_EQ(voice->identifier, QStringLiteral("cmn"));
}

TEST_F(SystemVoiceAudioTest, SpeaksASentenceToTheSpeaker)
{
    if (!TestHelpers::haveHeadlessSession()) GTEST_SKIP() << "needs the headless audio session";
    SpeakerRecorder recorder;
    ASSERT_TRUE(recorder.start());
    TestHelpers::waitUntil([] { return false; }, 300);

    const auto first = synthesizer->speak(SystemVoice::utterance(QStringLiteral("你好，我是柚柚。"), *synthesizer));
    const auto second = synthesizer->speak(SystemVoice::utterance(QStringLiteral("再见。"), *synthesizer));
    EXPECT_TRUE(synthesizer->isSpeaking());
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return events.size() == 4; }, 20000)) << events.join(", ").toStdString();
    const QByteArray recorded = recorder.stop();

    EXPECT_EQ(events, (QStringList{QStringLiteral("start %1").arg(first), QStringLiteral("finish %1").arg(first),
                                   QStringLiteral("start %1").arg(second), QStringLiteral("finish %1").arg(second)}));
    EXPECT_FALSE(synthesizer->isSpeaking());
    EXPECT_GT(SpeakerRecorder::peak(recorded), 1000) << "recorded " << recorded.size() << " bytes";
}

TEST_F(SystemVoiceAudioTest, StopCancelsTheCurrentAndQueuedUtterances)
{
    if (!TestHelpers::haveHeadlessSession()) GTEST_SKIP() << "needs the headless audio session";
    const auto first = synthesizer->speak(
        SystemVoice::utterance(QStringLiteral("这是一个比较长的句子，用来测试停止。"), *synthesizer));
    const auto second = synthesizer->speak(SystemVoice::utterance(QStringLiteral("不会说出来。"), *synthesizer));
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return !events.isEmpty(); }, 10000));
    synthesizer->stopSpeaking();
    TestHelpers::waitUntil([] { return false; }, 1500);
    EXPECT_EQ(events, (QStringList{QStringLiteral("start %1").arg(first), QStringLiteral("cancel %1").arg(first),
                                   QStringLiteral("cancel %1").arg(second)}));
    EXPECT_FALSE(synthesizer->isSpeaking());
}

} // namespace
