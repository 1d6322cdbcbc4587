// Recognition through an OpenAI-compatible transcription service: the request
// and reply formats, the session against a loopback stand-in of the service
// (every way the service can fail), and the desktop recogniser's own client
// over a real WebSocket to the real server.
#include "FakeTranscriptionService.h"
#include "ServerTestSupport.h"

#include "platform/linux/QtSerialQueue.h"
#include "speech/recognition/ASRProtocol.h"
#include "speech/recognition/VolcengineASRClient.h"
#include "support/TestHelpers.h"
#include "voice/TranscriptionSession.h"
#include "voice/TranscriptionUpload.h"
#include "voice/UnavailableRecognitionEndpoint.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace {

const QString kUnavailable = QStringLiteral("语音识别服务暂时不可用：");
constexpr qint64 kSixtySeconds = 60 * 16000 * 2;

// A port nothing listens on.
quint16 deadPort()
{
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    return closed.serverPort();
}

// Audio that is not all the same byte, so a reordered or cut upload shows.
QByteArray tone(int bytes, int seed)
{
    QByteArray pcm(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        pcm[i] = char((i * 7 + seed * 13) & 0xff);
    return pcm;
}

TEST(TranscriptionUpload, TheBodyIsAFormWithModelLanguageAndTheFile)
{
    const QByteArray boundary = TranscriptionUpload::newBoundary();
    EXPECT_NE(boundary, TranscriptionUpload::newBoundary());
    const QByteArray wav = "RIFF....WAVE" + tone(64, 1);
    LoopbackHttpServer::Request request;
    request.headers.append({"content-type", TranscriptionUpload::contentType(boundary)});
    request.body = TranscriptionUpload::multipartBody(boundary, wav, QStringLiteral("whisper-1"), QStringLiteral("zh"));
    const auto fields = formFields(request);
    ASSERT_TRUE(fields) << request.body.constData();
    EXPECT_EQ(fields->keys(), (QList<QByteArray>{"file", "language", "model"}));
    EXPECT_EQ(fields->value("model"), "whisper-1");
    EXPECT_EQ(fields->value("language"), "zh");
    EXPECT_EQ(fields->value("file"), wav);
    EXPECT_TRUE(request.body.contains("name=\"file\"; filename=\"utterance.wav\"\r\nContent-Type: audio/wav\r\n"));

    struct Url {
        const char* base;
        const char* endpoint;
    };
    for (const Url& u : {Url{"http://127.0.0.1:8081/v1", "http://127.0.0.1:8081/v1/audio/transcriptions"},
                         Url{"https://api.example.com/v1/", "https://api.example.com/v1/audio/transcriptions"},
                         Url{"http://127.0.0.1:8081", "http://127.0.0.1:8081/audio/transcriptions"}}) {
        EXPECT_EQ(TranscriptionUpload::endpointUrl(QUrl(QString::fromLatin1(u.base))),
                  QUrl(QString::fromLatin1(u.endpoint)))
            << u.base;
    }
}

TEST(TranscriptionUpload, ReadsTheTextOfJsonRepliesOnly)
{
    struct Case {
        QByteArray body;
        std::optional<QString> text;
    };
    const Case cases[] = {
        {R"({"text": " 打开访达。"})", QStringLiteral("打开访达。")},
        {R"({"task": "transcribe", "language": "chinese", "duration": 1.2, "text": "你好",
            "segments": [{"id": 0, "text": "你好"}]})",
         QStringLiteral("你好")},
        {R"({"text": ""})", QString()},
        {"你好", std::nullopt}, // response_format=text was never asked for
        {R"({"text": 5})", std::nullopt},
        {R"({"error": {"message": "bad model"}})", std::nullopt},
        {R"(["text"])", std::nullopt},
        {R"({"text": "你好")", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TranscriptionUpload::transcribedText(c.body), c.text) << c.body.constData();
    }
}

// One session without a socket: the frames it sends and how it closed.
class SessionHarness {
public:
    explicit SessionHarness(TranscriptionSession::Settings settings)
        : m_network(std::make_shared<QNetworkAccessManager>()),
          session(std::make_unique<TranscriptionSession>(std::move(settings), m_network))
    {
        session->send = [this](const QByteArray& frame) {
            if (closeCode) ++sentAfterClose;
            sent << frame;
        };
        session->close = [this](int code) { closeCode = code; };
    }

    static TranscriptionSession::Settings settings(const FakeTranscriptionService& service)
    {
        TranscriptionSession::Settings s;
        s.baseUrl = QUrl(service.baseUrl());
        s.apiKey = QStringLiteral("sk-test");
        return s;
    }

    // The configuration as the client sends it.
    void configure()
    {
        const QByteArray json = QJsonDocument(ASRProtocol::configuration()).toJson(QJsonDocument::Compact);
        session->receive(ASRProtocol::fullRequest(1, json).value());
    }

    // Audio segments after the configuration; the last one flagged last when `finish`.
    void speak(const QList<QByteArray>& segments, bool finish = true)
    {
        for (qsizetype i = 0; i < segments.size(); ++i) {
            const bool last = finish && i == segments.size() - 1;
            session->receive(ASRProtocol::audioRequest(m_sequence, segments[i], last).value());
            if (!last) ++m_sequence;
        }
    }

    // The final text or the error that ended the session.
    bool waitForTheEnd(int ms = 5000)
    {
        return TestHelpers::waitUntil([&] { return closeCode || finalText(); }, ms);
    }

    std::optional<QString> finalText() const
    {
        if (sent.isEmpty()) return std::nullopt;
        const auto response = ASRProtocol::parseResponse(sent.last());
        if (!response || !response.value().isLast) return std::nullopt;
        return response.value().text().value_or(QString());
    }

    // The error frame's code and text.
    std::optional<ASRError> error() const
    {
        if (sent.isEmpty()) return std::nullopt;
        const auto response = ASRProtocol::parseResponse(sent.last());
        if (response || !response.error().asrError()) return std::nullopt;
        return *response.error().asrError();
    }

private:
    std::shared_ptr<QNetworkAccessManager> m_network;
    int m_sequence = 2;

public:
    std::unique_ptr<TranscriptionSession> session;
    QList<QByteArray> sent;
    std::optional<int> closeCode;
    int sentAfterClose = 0;
};

TEST(TranscriptionSession, TheConfigurationGetsAnEmptyResultAndSilenceIsNotSentAnywhere)
{
    FakeTranscriptionService service;
    SessionHarness h(SessionHarness::settings(service));
    h.configure();
    ASSERT_EQ(h.sent.size(), 1);
    const auto ack = ASRProtocol::parseResponse(h.sent[0]);
    ASSERT_TRUE(ack);
    EXPECT_FALSE(ack.value().isLast);
    EXPECT_EQ(ack.value().text().value_or(QString()), QString());

    h.speak({QByteArray(), QByteArray()});
    EXPECT_EQ(h.finalText(), QString());
    EXPECT_FALSE(h.session->isTranscribing());
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST(TranscriptionSession, EveryFailureOfTheServiceEndsWithAnErrorFrameThatNamesIt)
{
    struct Case {
        const char* name;
        FakeTranscriptionService::Behaviour behaviour;
        int status;
        QByteArray body;
        QString message;
        bool unreachable = false;
        int timeoutMs = 20000;
    };
    using B = FakeTranscriptionService::Behaviour;
    const Case cases[] = {
        {"nothing listens", B::answer, 200, {}, kUnavailable + QStringLiteral("连接失败"), true},
        {"hangs up", B::hangUp, 200, {}, kUnavailable + QStringLiteral("连接失败")},
        {"overloaded", B::answer, 503, R"({"error": "busy"})", kUnavailable + QStringLiteral("HTTP 状态码 503")},
        {"wrong key", B::answer, 401, R"({"error": "key"})", kUnavailable + QStringLiteral("HTTP 状态码 401")},
        {"plain text", B::answer, 200, "打开访达", kUnavailable + QStringLiteral("回复无法解析")},
        {"no text", B::answer, 200, R"({"segments": []})", kUnavailable + QStringLiteral("回复无法解析")},
        {"too long a reply", B::answer, 200, "{\"text\": \"" + QByteArray(2 * 1024 * 1024, 'a') + "\"}",
         kUnavailable + QStringLiteral("回复无法解析")},
        {"never answers", B::hang, 200, {}, kUnavailable + QStringLiteral("超时"), false, 300},
    };
    for (const Case& c : cases) {
        FakeTranscriptionService service;
        service.behaviour = c.behaviour;
        service.status = c.status;
        service.body = c.body;
        auto settings = SessionHarness::settings(service);
        if (c.unreachable) settings.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(deadPort()));
        settings.timeoutMs = c.timeoutMs;
        SessionHarness h(settings);
        h.configure();
        h.speak({tone(6400, 1), tone(3200, 2)});
        ASSERT_TRUE(h.waitForTheEnd()) << c.name;

        const auto error = h.error();
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(quint32(error->code()), UnavailableRecognitionEndpoint::kServiceUnavailable) << c.name;
        EXPECT_EQ(error->message(), c.message) << c.name;
        EXPECT_EQ(h.closeCode, 1000) << c.name;
        EXPECT_FALSE(h.session->isTranscribing()) << c.name;
        EXPECT_EQ(service.requests().isEmpty(), c.unreachable) << c.name;
        // A late frame of the client changes nothing.
        h.speak({tone(100, 3)});
        EXPECT_EQ(h.sentAfterClose, 0) << c.name;
        if (c.behaviour == B::hang) {
            EXPECT_TRUE(TestHelpers::waitUntil([&] { return service.connectionsClosedByPeer() == 1; }))
                << c.name << ": the request that timed out is still open";
        }
    }
}

TEST(TranscriptionSession, SixtySecondsOfAudioAreTranscribedOneSampleMoreEndsTheSession)
{
    FakeTranscriptionService service;
    const QList<QByteArray> minute(int(kSixtySeconds / 6400), tone(6400, 4));

    SessionHarness whole(SessionHarness::settings(service));
    whole.configure();
    whole.speak(minute);
    ASSERT_TRUE(whole.waitForTheEnd(10000));
    EXPECT_EQ(whole.finalText(), QStringLiteral("打开访达"));
    ASSERT_EQ(service.requests().size(), 1);
    const auto fields = formFields(service.requests()[0]);
    ASSERT_TRUE(fields);
    EXPECT_EQ(WavHeader::read(fields->value("file")).dataBytes, quint32(kSixtySeconds));

    SessionHarness over(SessionHarness::settings(service));
    over.configure();
    over.speak(minute, false);
    EXPECT_FALSE(over.closeCode);
    over.speak({QByteArray(2, 1)}, false);
    const auto error = over.error();
    ASSERT_TRUE(error);
    EXPECT_EQ(quint32(error->code()), TranscriptionSession::kAudioTooLong);
    EXPECT_EQ(error->message(), QStringLiteral("录音超过 60 秒，请说得简短一些再试。"));
    EXPECT_EQ(over.closeCode, 1009);
    over.speak({QByteArray(2, 1)});
    EXPECT_EQ(over.sentAfterClose, 0);
    EXPECT_EQ(service.requests().size(), 1) << "nothing of the long recording went out";
}

TEST(TranscriptionSession, AnEndedSessionCancelsItsPendingRequest)
{
    struct Case {
        const char* name;
        std::function<void(SessionHarness&)> end;
    };
    const Case cases[] = {
        {"the socket closed", [](SessionHarness& h) { h.session.reset(); }},
        {"audio after the last segment",
         [](SessionHarness& h) {
             h.speak({tone(640, 5)});
             ASSERT_TRUE(h.error());
             EXPECT_EQ(quint32(h.error()->code()), TranscriptionSession::kOutOfOrder);
             EXPECT_EQ(h.closeCode, 1002);
         }},
    };
    for (const Case& c : cases) {
        FakeTranscriptionService service;
        service.behaviour = FakeTranscriptionService::Behaviour::hang;
        SessionHarness h(SessionHarness::settings(service));
        h.configure();
        h.speak({tone(6400, 6)});
        ASSERT_TRUE(TestHelpers::waitUntil([&] { return !service.requests().isEmpty(); })) << c.name;
        c.end(h);
        EXPECT_TRUE(TestHelpers::waitUntil([&] { return service.connectionsClosedByPeer() == 1; }))
            << c.name << ": the request is still open";
    }
}

// The desktop recogniser's client, with every outcome recorded.
struct Recognition {
    QStringList partials;
    std::optional<QString> finished;
    std::optional<RecognitionFailure> error;
};

// Speaks `segments` into the server's /v1/voice/asr with the desktop client
// and waits for the outcome.
Recognition recognise(ServerHarness& s, const QByteArray& token, const QList<QByteArray>& segments)
{
    QtSerialQueueFactory queues;
    Recognition out;
    auto client = recognitionClient(s, token, queues);
    client->onResult = [&out](const QString& t) { out.partials << t; };
    client->onFinished = [&out](const QString& t) { out.finished = t; };
    client->onError = [&out](const RecognitionFailure& e) { out.error = e; };
    client->start();
    for (qsizetype i = 0; i < segments.size(); ++i)
        client->sendAudio(segments[i], i == segments.size() - 1);
    TestHelpers::waitUntil([&] { return out.finished || out.error; }, 15000);
    client.reset();
    // The client's serial queue winds down while the event loop still turns.
    TestHelpers::waitUntil([] { return false; }, 300);
    return out;
}

TEST(Transcription, TheDesktopRecogniserHearsTheServicesTextThroughTheServer)
{
    // Configured cloud keys do not matter once a transcription service is given.
    for (const bool withCloudKeys : {false, true}) {
        FakeTranscriptionService service;
        ServerHarness s(QStringLiteral("sqlite"), [&](ServerConfig& c) {
            c.transcriptionUrl = QUrl(service.baseUrl());
            c.transcriptionApiKey = QStringLiteral("sk-local");
            c.transcriptionModel = QStringLiteral("ggml-large-v3");
            if (withCloudKeys) {
                c.speechAppKey = QStringLiteral("app");
                c.speechAccessKey = QStringLiteral("secret");
                c.asrUrl = QUrl(QStringLiteral("ws://127.0.0.1:%1/asr").arg(deadPort()));
            }
        });
        ASSERT_TRUE(s.started()) << s.error().toStdString();
        const QByteArray token = s.signIn(QStringLiteral("whisper@example.com"));
        const QList<QByteArray> segments{tone(6400, 1), tone(6400, 2), tone(6400, 3), tone(1600, 4)};

        const Recognition out = recognise(s, token, segments);
        ASSERT_FALSE(out.error) << out.error->description().toStdString();
        EXPECT_EQ(out.finished, QStringLiteral("打开访达")) << withCloudKeys;
        // No partial results: the service hears the utterance as a whole.
        EXPECT_EQ(out.partials, QStringList{QStringLiteral("打开访达")});

        ASSERT_EQ(service.requests().size(), 1);
        const LoopbackHttpServer::Request& request = service.requests()[0];
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/v1/audio/transcriptions");
        EXPECT_EQ(request.header("authorization").value_or(QByteArray()), "Bearer sk-local");
        EXPECT_TRUE(request.header("content-type").value_or(QByteArray()).startsWith("multipart/form-data; boundary="));
        const auto fields = formFields(request);
        ASSERT_TRUE(fields) << request.body.left(300).constData();
        EXPECT_EQ(fields->value("model"), "ggml-large-v3");
        EXPECT_EQ(fields->value("language"), "zh");
        const QByteArray wav = fields->value("file");
        const WavHeader header = WavHeader::read(wav);
        EXPECT_EQ(header.riff, "RIFF");
        EXPECT_EQ(header.wave, "WAVE");
        EXPECT_EQ(header.fmt, "fmt ");
        EXPECT_EQ(header.format, 1);
        EXPECT_EQ(header.channels, 1);
        EXPECT_EQ(header.sampleRate, 16000u);
        EXPECT_EQ(header.bitsPerSample, 16);
        EXPECT_EQ(header.byteRate, 32000u);
        EXPECT_EQ(header.blockAlign, 2);
        EXPECT_EQ(header.data, "data");
        // Every segment, in order, nothing else.
        EXPECT_EQ(wav.mid(44), segments.join()) << "the audio was reordered, cut or padded";
        EXPECT_EQ(header.dataBytes, quint32(wav.size() - 44));
        EXPECT_TRUE(s.isServing());
    }
}

TEST(Transcription, AFailingServiceReachesTheUserAsAChineseError)
{
    FakeTranscriptionService service;
    service.status = 500;
    service.body = R"({"error": "model not loaded"})";
    ServerHarness s(QStringLiteral("sqlite"), [&](ServerConfig& c) { c.transcriptionUrl = QUrl(service.baseUrl()); });
    ASSERT_TRUE(s.started()) << s.error().toStdString();
    const QByteArray token = s.signIn(QStringLiteral("down@example.com"));

    const Recognition out = recognise(s, token, {tone(6400, 1), tone(1600, 2)});
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->description(),
              QStringLiteral("语音识别出错（55000001）：语音识别服务暂时不可用：HTTP 状态码 500"));
    ASSERT_EQ(service.requests().size(), 1);
    // No key configured: none is sent.
    EXPECT_FALSE(service.requests()[0].header("authorization").has_value());
    EXPECT_TRUE(s.isServing());
}

TEST(ServerConfig, TheTranscriptionServiceComesFromOptionsOrVariables)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), QStringLiteral("/home/u"));
    const auto none = ServerConfig::load({QStringLiteral("voxbee-server")}, env);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none.value().transcriptionUrl.isEmpty());

    env.insert(QStringLiteral("VOXBEE_SERVER_TRANSCRIPTION_URL"), QStringLiteral("http://127.0.0.1:8081/v1"));
    const auto defaults = ServerConfig::load({QStringLiteral("voxbee-server")}, env);
    ASSERT_TRUE(defaults) << defaults.error().toStdString();
    EXPECT_EQ(defaults.value().transcriptionUrl, QUrl(QStringLiteral("http://127.0.0.1:8081/v1")));
    EXPECT_EQ(defaults.value().transcriptionModel, QStringLiteral("whisper-1"));
    EXPECT_TRUE(defaults.value().transcriptionApiKey.isEmpty());

    env.insert(QStringLiteral("VOXBEE_SERVER_TRANSCRIPTION_API_KEY"), QStringLiteral("sk-env"));
    env.insert(QStringLiteral("VOXBEE_SERVER_TRANSCRIPTION_MODEL"), QStringLiteral("env-model"));
    const auto options =
        ServerConfig::load({QStringLiteral("voxbee-server"), QStringLiteral("--transcription-url"),
                            QStringLiteral("https://api.example/v1"), QStringLiteral("--transcription-model"),
                            QStringLiteral("whisper-large-v3")},
                           env);
    ASSERT_TRUE(options) << options.error().toStdString();
    EXPECT_EQ(options.value().transcriptionUrl, QUrl(QStringLiteral("https://api.example/v1")));
    EXPECT_EQ(options.value().transcriptionModel, QStringLiteral("whisper-large-v3"));
    EXPECT_EQ(options.value().transcriptionApiKey, QStringLiteral("sk-env"));

    for (const char* bad : {"ws://127.0.0.1:8081/v1", "127.0.0.1:8081", "http://"}) {
        EXPECT_FALSE(ServerConfig::load(
            {QStringLiteral("voxbee-server"), QStringLiteral("--transcription-url"), QString::fromLatin1(bad)}, env))
            << bad;
    }
}

} // namespace
