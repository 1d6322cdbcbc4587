#include "speech/recognition/VolcengineRecognizer.h"
#include "speech/recognition/ASRProtocol.h"

#include "platform/testing/FakeAudioInput.h"
#include "platform/testing/FakeWebSocket.h"
#include "platform/testing/RecordingDiagnostics.h"
#include "platform/testing/VirtualClock.h"

#include "LogCapture.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

QByteArray response(const QString& text, bool isLast = false)
{
    QJsonObject payload;
    if (!text.isNull()) payload = QJsonObject{{"result", QJsonObject{{"text", text}}}};
    return ASRProtocol::serverResponse(payload, isLast, 1).value();
}

class VolcengineRecognizerTest : public ::testing::Test {
public:
    VolcengineRecognizerTest()
    {
        audio->format = {16000, 1, AudioFormat::SampleType::int16}; // bytes pass through unchanged
        recognizer = VolcengineRecognizer::create(
            VoiceEndpointFactory([this] { return token; }, [] { return QUrl(QStringLiteral("https://h.example")); }),
            sockets, audio, *clock, clock, clock->mainQueue(), diagnostics);
        recognizer->onTranscript = [this](const QString& t) { events.append(QStringLiteral("transcript:") + t); };
        recognizer->onFinal = [this](const QString& t) { events.append(QStringLiteral("final:") + t); };
        recognizer->onError = [this](const QString& t) { events.append(QStringLiteral("error:") + t); };
    }

    // Starts a recording whose socket is open and acknowledged.
    std::shared_ptr<FakeWebSocket> startStreaming()
    {
        EXPECT_TRUE(recognizer->start().ok());
        clock->runPending();
        auto socket = sockets->latest();
        socket->simulateOpen();
        socket->simulateBinary(response(QString()));
        clock->runPending();
        return socket;
    }

    // Captures `seconds` of 16 kHz audio in tap-sized buffers.
    void speak(double seconds)
    {
        const int total = int(seconds * 16000) * 2;
        for (int at = 0; at < total; at += 2048)
            audio->capture(QByteArray(std::min(2048, total - at), '\x05'));
        clock->runPending();
    }

    // Payload sizes of the audio frames sent, negative for the last one.
    static std::vector<int> segmentSizes(const FakeWebSocket& socket)
    {
        std::vector<int> out;
        for (const QByteArray& frame : socket.binaryMessages()) {
            const auto r = ASRProtocol::parseRequest(frame).value();
            if (r.messageType == ASRProtocol::audioOnlyRequest)
                out.push_back(r.isLast() ? -int(r.payload.size()) : int(r.payload.size()));
        }
        return out;
    }

    LogCapture log;
    std::shared_ptr<VirtualClock> clock = VirtualClock::create();
    std::shared_ptr<FakeWebSocketFactory> sockets = std::make_shared<FakeWebSocketFactory>();
    std::shared_ptr<FakeAudioInput> audio = std::make_shared<FakeAudioInput>();
    std::shared_ptr<RecordingDiagnostics> diagnostics = std::make_shared<RecordingDiagnostics>();
    std::optional<QString> token = QStringLiteral("tok");
    std::shared_ptr<VolcengineRecognizer> recognizer;
    QStringList events;
};

TEST_F(VolcengineRecognizerTest, AudioLeavesInSegmentsOf6400BytesAndTheRestAtStop)
{
    auto socket = startStreaming();
    EXPECT_EQ(audio->tapBufferFrames, 1024);
    speak(1.1);
    clock->advance(2);
    EXPECT_EQ(segmentSizes(*socket), (std::vector<int>{6400, 6400, 6400, 6400, 6400}));
    recognizer->stop();
    clock->advance(0.5);
    EXPECT_EQ(segmentSizes(*socket), (std::vector<int>{6400, 6400, 6400, 6400, 6400, -3200}));
    EXPECT_FALSE(audio->isRunning());
    EXPECT_FALSE(audio->hasTap());
    // Audio that slips through after stop is dropped.
    audio->capture(QByteArray(8000, '\x01'));
    clock->advance(1);
    EXPECT_EQ(segmentSizes(*socket).size(), 6u);
}

TEST_F(VolcengineRecognizerTest, StopRightAfterStartSendsAnEmptyLastSegmentAndAwaitsTheWholeUtterance)
{
    auto socket = startStreaming();
    recognizer->stop();
    clock->runPending();
    EXPECT_EQ(segmentSizes(*socket), (std::vector<int>{0}));
    // No text yet: a service that transcribes whole utterances may take a
    // while, so the short final time-out does not apply.
    clock->advance(VolcengineRecognizer::wholeUtteranceFinalTimeout - 0.001);
    EXPECT_TRUE(events.isEmpty());
    clock->advance(0.001);
    EXPECT_EQ(events, QStringList{"error:没有听清，请再说一次"});
    EXPECT_TRUE(socket->closed);
    recognizer->stop();
    recognizer->cancel();
    clock->advance(5);
    EXPECT_EQ(events.size(), 1);
}

TEST_F(VolcengineRecognizerTest, AWholeUtteranceServiceIsHeardOutAndItsPauseEndsTheRecording)
{
    auto socket = startStreaming();
    const auto capture = [&](double seconds, char level) {
        const int total = int(seconds * 16000) * 2;
        for (int at = 0; at < total; at += 2048)
            audio->capture(QByteArray(std::min(2048, total - at), level));
        clock->runPending();
    };
    capture(3, '\0'); // silence before speaking never ends the recording
    EXPECT_TRUE(audio->isRunning());
    capture(1.2, '\x05'); // speech
    capture(1.9, '\0');
    EXPECT_TRUE(audio->isRunning());
    capture(0.2, '\0'); // two seconds of pause
    EXPECT_FALSE(audio->isRunning());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("停顿两秒，结束录音")));
    clock->advance(8); // the client sends one segment per 200 ms slot
    ASSERT_FALSE(segmentSizes(*socket).empty());
    EXPECT_LT(segmentSizes(*socket).back(), 1); // the last segment went out

    // The transcription takes seconds; its text is the outcome.
    clock->advance(4);
    EXPECT_TRUE(events.isEmpty());
    socket->simulateBinary(response(QStringLiteral("复制文件"), true));
    clock->runPending();
    EXPECT_EQ(events, QStringList{"final:复制文件"});
}

TEST_F(VolcengineRecognizerTest, WithoutTextAnErrorAfterStopIsTheOutcome)
{
    auto socket = startStreaming();
    recognizer->stop();
    clock->runPending();
    socket->simulateError(QStringLiteral("语音识别服务暂时不可用：超时"));
    clock->runPending();
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events[0].startsWith(QStringLiteral("error:语音识别失败："))) << events[0].toStdString();
    clock->advance(30);
    EXPECT_EQ(events.size(), 1);
}

TEST_F(VolcengineRecognizerTest, TwoSecondsAfterTheTextLastChangedRecordingStops)
{
    auto socket = startStreaming();
    clock->advance(10); // no text yet: no time-out runs
    EXPECT_TRUE(audio->isRunning());
    socket->simulateBinary(response(QStringLiteral("打开")));
    clock->advance(1.5);
    socket->simulateBinary(response(QStringLiteral("打开"))); // unchanged: the time-out keeps running
    socket->simulateBinary(response(QStringLiteral("打开设置")));
    clock->advance(1.999);
    EXPECT_TRUE(audio->isRunning());
    clock->advance(0.001);
    EXPECT_FALSE(audio->isRunning());
    EXPECT_EQ(segmentSizes(*socket), (std::vector<int>{0}));
    // The service's final text arrives within 0.9 s and wins.
    socket->simulateBinary(response(QStringLiteral("打开设置。"), true));
    clock->advance(2);
    EXPECT_EQ(events, (QStringList{"transcript:打开", "transcript:打开设置", "final:打开设置。"}));
}

TEST_F(VolcengineRecognizerTest, LateFinalTextLosesToTheLastPartialText)
{
    auto socket = startStreaming();
    socket->simulateBinary(response(QStringLiteral("  复制文件 ")));
    clock->runPending();
    recognizer->stop();
    socket->simulateBinary(response(QStringLiteral("复制文件夹"))); // after stop: not shown
    clock->advance(0.9);
    socket->simulateBinary(response(QStringLiteral("复制文件夹。"), true));
    clock->advance(1);
    EXPECT_EQ(events, (QStringList{"transcript:  复制文件 ", "final:复制文件"}));
}

TEST_F(VolcengineRecognizerTest, FinalTextOfOnlySpacesIsNotHeard)
{
    auto socket = startStreaming();
    recognizer->stop();
    clock->runPending();
    socket->simulateBinary(response(QStringLiteral("   "), true));
    clock->advance(1);
    EXPECT_EQ(events, QStringList{"error:没有听清，请再说一次"});
}

TEST_F(VolcengineRecognizerTest, ClientErrorWhileRecordingIsRecordedAndReportedOnce)
{
    auto socket = startStreaming();
    socket->simulateError(QStringLiteral("Connection reset"));
    clock->advance(5);
    recognizer->stop(); // already over: nothing more
    clock->advance(5);
    const QString description = QStringLiteral("语音识别连接失败：Connection reset");
    EXPECT_EQ(events, QStringList{QStringLiteral("error:语音识别失败：") + description});
    ASSERT_EQ(diagnostics->events.size(), 1u);
    EXPECT_EQ(diagnostics->events[0].kind, QStringLiteral("enhanced_asr_error"));
    EXPECT_EQ(diagnostics->events[0].message, description);
    EXPECT_EQ(diagnostics->events[0].details,
              (QMap<QString, QString>{{"phase", "websocket"}, {"recognizer", QStringLiteral("增强识别")}}));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("豆包识别错误：") + description));
    // The microphone keeps running until the assistant cancels.
    EXPECT_TRUE(audio->isRunning());
    recognizer->cancel();
    EXPECT_FALSE(audio->isRunning());
}

TEST_F(VolcengineRecognizerTest, ClientErrorAfterStopLeavesTheOutcomeToTheTimeout)
{
    auto socket = startStreaming();
    socket->simulateBinary(response(QStringLiteral("关闭窗口")));
    clock->runPending();
    recognizer->stop();
    socket->simulateError(QStringLiteral("late"));
    clock->advance(0.9);
    EXPECT_EQ(events, (QStringList{"transcript:关闭窗口", "final:关闭窗口"}));
    EXPECT_TRUE(diagnostics->events.empty());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("豆包识别错误：语音识别连接失败：late")));
}

TEST_F(VolcengineRecognizerTest, CancelSilencesEverything)
{
    auto socket = startStreaming();
    speak(0.5);
    socket->simulateBinary(response(QStringLiteral("一")));
    recognizer->cancel();
    socket->simulateBinary(response(QStringLiteral("二"), true));
    clock->advance(5);
    EXPECT_TRUE(events.isEmpty()) << events.join(',').toStdString();
    EXPECT_FALSE(audio->isRunning());
    EXPECT_TRUE(socket->closed);
}

TEST_F(VolcengineRecognizerTest, AudioOfAnEarlierRecordingNeverReachesTheNextOne)
{
    auto first = startStreaming();
    audio->capture(QByteArray(4000, '\x01')); // waits in the buffer, short of a segment
    auto second = startStreaming();
    audio->capture(QByteArray(4000, '\x02'));
    clock->runPending();
    recognizer->stop();
    clock->advance(1);
    const auto frames = second->binaryMessages();
    const auto last = ASRProtocol::parseRequest(frames.back()).value();
    EXPECT_TRUE(last.isLast());
    EXPECT_EQ(last.payload, QByteArray(4000, '\x02'));
}

TEST_F(VolcengineRecognizerTest, StartFailures)
{
    struct Case {
        const char* name;
        std::function<void(VolcengineRecognizerTest&)> setUp;
        QString error;
    };
    const std::vector<Case> cases = {
        {"signed out", [](VolcengineRecognizerTest& t) { t.token = QString(); },
         QStringLiteral("请先登录账号，再使用增强识别。")},
        {"no microphone",
         [](VolcengineRecognizerTest& t) {
             t.audio->format = {0, 0, AudioFormat::SampleType::unknown};
         },
         QStringLiteral("没有找到可用的麦克风。")},
        {"format without a converter",
         [](VolcengineRecognizerTest& t) {
             t.audio->format = {48000, 2, AudioFormat::SampleType::unknown};
         },
         QStringLiteral("无法转换麦克风音频格式。")},
        {"device does not start", [](VolcengineRecognizerTest& t) { t.audio->startError = QStringLiteral("设备忙"); },
         QStringLiteral("设备忙")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VolcengineRecognizerTest& t = *this;
        t.token = QStringLiteral("tok");
        t.audio->format = {16000, 1, AudioFormat::SampleType::int16};
        t.audio->startError.reset();
        t.sockets->sockets.clear();
        t.events.clear();
        c.setUp(t);
        const auto result = recognizer->start();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
        clock->advance(3);
        EXPECT_TRUE(sockets->sockets.empty()); // no connection for a recording that never started
        EXPECT_FALSE(audio->hasTap());
        recognizer->stop();
        clock->advance(3);
        EXPECT_TRUE(events.isEmpty()) << events.join(',').toStdString();
    }
}

TEST_F(VolcengineRecognizerTest, PermissionIsTheMicrophones)
{
    for (bool granted : {true, false}) {
        audio->accessGranted = granted;
        std::optional<std::pair<bool, std::optional<QString>>> answer;
        recognizer->requestPermissions([&](bool g, std::optional<QString> m) { answer = {g, m}; });
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->first, granted);
        EXPECT_EQ(answer->second,
                  granted ? std::nullopt : std::optional(QStringLiteral("没有麦克风权限，请在系统设置中允许。")));
    }
}

} // namespace
