#include "speech/recognition/SpeechRecognizer.h"

#include "platform/testing/FakeAudioInput.h"
#include "platform/testing/FakeSpeechEngine.h"
#include "platform/testing/VirtualClock.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

namespace {

class SpeechRecognizerTest : public ::testing::Test {
public:
    SpeechRecognizerTest() { make(engine); }

    void make(std::shared_ptr<SpeechEngine> withEngine)
    {
        recognizer = SpeechRecognizer::create(std::move(withEngine), audio, clock, clock->mainQueue());
        recognizer->onTranscript = [this](const QString& t) { events.append(QStringLiteral("transcript:") + t); };
        recognizer->onFinal = [this](const QString& t) { events.append(QStringLiteral("final:") + t); };
        recognizer->onError = [this](const QString& t) { events.append(QStringLiteral("error:") + t); };
    }
    void startRecording()
    {
        ASSERT_TRUE(recognizer->start().ok());
        clock->runPending();
    }

    LogCapture log;
    std::shared_ptr<VirtualClock> clock = VirtualClock::create();
    std::shared_ptr<FakeSpeechEngine> engine = std::make_shared<FakeSpeechEngine>();
    std::shared_ptr<FakeAudioInput> audio = std::make_shared<FakeAudioInput>();
    std::shared_ptr<SpeechRecognizer> recognizer;
    QStringList events;
};

const QString unavailable =
    QStringLiteral("中文语音识别服务暂时不可用。请检查网络，或先联网让系统下载中文语音识别模型。");

TEST_F(SpeechRecognizerTest, PrefersOnDeviceRecognitionAndSaysWhichItUses)
{
    struct Case {
        bool available, onDevice;
        std::optional<QString> error;
        QStringList logLines;
    };
    const std::vector<Case> cases = {
        {false, true, std::nullopt, {"系统识别状态：在线服务=false，本机模型=true", "系统识别使用本机离线模型"}},
        {true,
         false,
         std::nullopt,
         {"系统识别状态：在线服务=true，本机模型=false", "系统识别不支持本机模型，需要联网"}},
        {true, true, std::nullopt, {"系统识别状态：在线服务=true，本机模型=true", "系统识别使用本机离线模型"}},
        {false, false, unavailable, {"系统识别状态：在线服务=false，本机模型=false"}},
    };
    for (const Case& c : cases) {
        LogCapture caseLog;
        engine->available = c.available;
        engine->onDevice = c.onDevice;
        const auto result = recognizer->start();
        EXPECT_EQ(result.ok() ? std::nullopt : std::optional(result.error()), c.error);
        EXPECT_EQ(caseLog.lines(), c.logLines);
        if (result.ok()) {
            EXPECT_EQ(engine->lastOptions.requireOnDevice, c.onDevice);
            EXPECT_TRUE(engine->lastOptions.reportPartialResults && engine->lastOptions.addPunctuation &&
                        engine->lastOptions.dictation);
            EXPECT_TRUE(audio->isRunning());
        }
        recognizer->cancel();
    }
    EXPECT_TRUE(events.isEmpty());

    make(nullptr);
    EXPECT_EQ(recognizer->start().error(), unavailable);
}

TEST_F(SpeechRecognizerTest, CapturedBuffersGoToTheTaskUnconverted)
{
    startRecording();
    EXPECT_EQ(audio->tapBufferFrames, 1024);
    audio->capture(QByteArray(2048, '\x07'));
    EXPECT_EQ(engine->tasks.back()->appended, QByteArray(2048, '\x07'));
    recognizer->stop();
    EXPECT_TRUE(engine->tasks.back()->audioEnded);
    EXPECT_TRUE(engine->tasks.back()->finished);
    EXPECT_FALSE(audio->isRunning());
}

TEST_F(SpeechRecognizerTest, PartialTextsDifferingOnlyBySpacesAreReportedOnce)
{
    startRecording();
    for (const char* text : {"打开", " 打开 ", "", "  ", "打开访达"})
        engine->partial(QString::fromUtf8(text));
    clock->runPending();
    EXPECT_EQ(events, (QStringList{"transcript:打开", "transcript:打开访达"}));
}

TEST_F(SpeechRecognizerTest, SilenceStopsTheRecordingAndTheTextArrivesWithin08Seconds)
{
    startRecording();
    engine->partial(QStringLiteral("截图"));
    clock->advance(1.999);
    EXPECT_TRUE(audio->isRunning());
    clock->advance(0.001);
    EXPECT_FALSE(audio->isRunning());
    clock->advance(0.799);
    EXPECT_EQ(events, QStringList{"transcript:截图"});
    clock->advance(0.001);
    EXPECT_EQ(events, (QStringList{"transcript:截图", "final:截图"}));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("系统识别收尾：文字长度=2")));
}

TEST_F(SpeechRecognizerTest, PlatformFinalResultEndsEarlierButNotWhileRecording)
{
    startRecording();
    engine->final(QStringLiteral("全选")); // while recording: kept, not delivered
    clock->runPending();
    EXPECT_EQ(events, QStringList{"transcript:全选"});
    recognizer->stop();
    clock->advance(0.3);
    engine->final(QStringLiteral("全选。"));
    clock->runPending();
    EXPECT_EQ(events, (QStringList{"transcript:全选", "transcript:全选。", "final:全选。"}));
    clock->advance(2);
    EXPECT_EQ(events.size(), 3);
}

TEST_F(SpeechRecognizerTest, ErrorsAfterTextDeliverTheTextWithoutTextTheyAreTheOutcome)
{
    startRecording();
    engine->partial(QStringLiteral("撤销"));
    recognizer->stop();
    engine->deliver(std::nullopt, QStringLiteral("网络中断"));
    clock->runPending();
    EXPECT_EQ(events, (QStringList{"transcript:撤销", "final:撤销"}));

    events.clear();
    startRecording();
    engine->deliver(std::nullopt, QStringLiteral("网络中断"));
    clock->runPending();
    EXPECT_EQ(events, QStringList{"error:语音识别失败：网络中断"});
    // One outcome per recording: neither a stop nor a late result adds another.
    recognizer->stop();
    engine->final(QStringLiteral("迟到"));
    clock->advance(3);
    EXPECT_EQ(events.size(), 1);
}

TEST_F(SpeechRecognizerTest, NothingRecognisedIsNotHeard)
{
    startRecording();
    recognizer->stop();
    clock->advance(0.8);
    EXPECT_EQ(events, QStringList{"error:没有听清，请再说一次"});
    EXPECT_TRUE(log.lines().contains(QStringLiteral("系统识别收尾：文字长度=0")));
}

TEST_F(SpeechRecognizerTest, CancelEndsSilentlyAndDropsLateResults)
{
    startRecording();
    engine->partial(QStringLiteral("一"));
    recognizer->cancel();
    engine->final(QStringLiteral("二"));
    engine->deliver(std::nullopt, QStringLiteral("已取消"));
    clock->advance(5);
    EXPECT_TRUE(events.isEmpty()) << events.join(',').toStdString();
    EXPECT_TRUE(engine->tasks.back()->cancelled);
    EXPECT_FALSE(audio->isRunning());
}

TEST_F(SpeechRecognizerTest, MissingMicrophoneOrDeviceFailureLeavesNothingRunning)
{
    audio->format = {0, 0, AudioFormat::SampleType::unknown};
    EXPECT_EQ(recognizer->start().error(), QStringLiteral("没有找到可用的麦克风。"));
    EXPECT_TRUE(engine->tasks.back()->cancelled);

    audio->format = {48000, 2, AudioFormat::SampleType::float32};
    audio->startError = QStringLiteral("设备忙");
    EXPECT_EQ(recognizer->start().error(), QStringLiteral("设备忙"));
    EXPECT_TRUE(engine->tasks.back()->cancelled);
    EXPECT_FALSE(audio->hasTap());
    recognizer->stop();
    clock->advance(3);
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(SpeechRecognizerTest, PermissionsNeedSpeechThenMicrophone)
{
    struct Case {
        bool speech, microphone;
        bool granted;
        std::optional<QString> message;
    };
    const std::vector<Case> cases = {
        {true, true, true, std::nullopt},
        {false, true, false, QStringLiteral("没有语音识别权限，请在系统设置中允许。")},
        {true, false, false, QStringLiteral("没有麦克风权限，请在系统设置中允许。")},
    };
    for (const Case& c : cases) {
        engine->authorized = c.speech;
        audio->accessGranted = c.microphone;
        std::optional<std::pair<bool, std::optional<QString>>> answer;
        recognizer->requestPermissions([&](bool g, std::optional<QString> m) { answer = {g, m}; });
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->first, c.granted);
        EXPECT_EQ(answer->second, c.message);
    }
}

} // namespace
