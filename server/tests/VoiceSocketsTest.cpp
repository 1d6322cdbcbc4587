// The voice sockets of the real server on the loopback, spoken to by the
// desktop program's own clients and by hand-made frames.
#include "ServerTestSupport.h"

#include "platform/linux/QtMainQueue.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/QtSerialQueue.h"
#include "platform/linux/QtWebSocket.h"
#include "speech/output/VolcengineBidirectionalTTSClient.h"
#include "speech/output/VolcengineBidirectionalTTSProtocol.h"
#include "speech/recognition/ASRProtocol.h"
#include "speech/recognition/VolcengineASRClient.h"
#include "support/TestHelpers.h"
#include "voice/UnavailableRecognitionEndpoint.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

namespace {

namespace P = VolcengineBidirectionalTTSProtocol;

QUrl voiceUrl(ServerHarness& s, const QString& path)
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(s.port()).arg(path));
}

// Lets the clients' timers run out while the event loop still turns: their
// serial queues cannot stop once the application is being torn down.
void settle()
{
    // The predicate never holds, so this always spends the full 300 ms turning the event loop and
    // ignores what waitUntil returns.
    TestHelpers::waitUntil([] { return false; }, 300);
}

// What a hand-driven connection saw.
struct Exchange {
    // Set only by the connected slot; converse records a close code only when this is true, so a
    // refused handshake leaves closeCode empty.
    bool opened = false;
    // Binary messages only, in arrival order; text messages from the server are not collected.
    QList<QByteArray> received;
    // Empty when the socket never opened or was still open when the wait ran out.
    std::optional<int> closeCode;
};

// Opens a voice socket, sends `frames` (a null one sends a text message) and
// collects what comes back until the server closes or `waitMs` passes.
// `reply` may answer each received frame.
Exchange converse(ServerHarness& s, const QString& path, const QByteArray& token, const QList<QByteArray>& frames,
                  int waitMs = 3000, std::function<void(QWebSocket&, const QByteArray&)> reply = {})
{
    // The socket and the locals below live on this stack frame and every slot captures them by
    // reference, so all use must end before converse returns.
    QWebSocket socket;
    QNetworkRequest request(voiceUrl(s, path));
    // An empty token sends no Authorization header at all.
    if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token);
    Exchange result;
    bool done = false;
    // Frames go out only once connected fires, all in one burst from this slot, so the server gets
    // them right after its handshake answer.
    QObject::connect(&socket, &QWebSocket::connected, [&] {
        result.opened = true;
        for (const QByteArray& frame : frames) {
            // Only a null QByteArray selects the text message; an empty but non-null one is still
            // sent as a binary frame, so callers write QByteArray() for a text frame.
            if (frame.isNull()) {
                socket.sendTextMessage(QStringLiteral("hello"));
            } else {
                socket.sendBinaryMessage(frame);
            }
        }
    });
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [&](const QByteArray& m) {
        result.received << m;
        // The reply runs inside the receive slot and may send further frames on the same socket,
        // for example finishing the connection once a session ends.
        if (reply) reply(socket, m);
    });
    QObject::connect(&socket, &QWebSocket::disconnected, [&] {
        // closeCode is read inside the disconnected slot, while the socket still holds it.
        if (result.opened) result.closeCode = socket.closeCode();
        done = true;
    });
    socket.open(request);
    // Returns on disconnect or after waitMs; on a timeout the socket is destroyed still open and
    // closeCode stays empty.
    TestHelpers::waitUntil([&] { return done; }, waitMs);
    return result;
}

// Each field is filled by one callback from ttsClient: audio collects every PCM chunk,
// sentenceEnds the text of each finished sentence, endings "finished" or an error description, and
// unplayed the texts an error left unspoken.
struct TTSOutcome {
    QByteArray audio;
    QStringList sentenceEnds;
    QStringList endings;
    QStringList unplayed;
    bool ready = false;
};

// The endpoint callback yields the same URL and bearer header on every call; the callbacks hold
// `out` by reference, so it must outlive the client and any work the client still has queued.
std::shared_ptr<VolcengineBidirectionalTTSClient> ttsClient(const QUrl& url, const QByteArray& token,
                                                            QtSerialQueueFactory& queues, TTSOutcome& out)
{
    auto client = VolcengineBidirectionalTTSClient::create(
        [url, token] {
            return std::optional(TTSEndpoint{url, {{"Authorization", "Bearer " + token}}});
        },
        std::make_shared<QtWebSocketFactory>(), queues, std::make_shared<QtScheduler>(),
        std::make_shared<QtMainQueue>());
    // The session UUID is ignored because each test runs a single session per client.
    client->onSessionReady = [&out](const QUuid&) { out.ready = true; };
    client->onAudioChunk = [&out](const QByteArray& pcm, const QUuid&) { out.audio += pcm; };
    client->onSentenceEnd = [&out](const QString& s, const QUuid&) { out.sentenceEnds << s; };
    client->onFinished = [&out](const QUuid&) { out.endings << QStringLiteral("finished"); };
    client->onError = [&out](const VolcengineBidirectionalError& e, const QStringList& unplayed, const QUuid&) {
        out.endings << e.description();
        out.unplayed = unplayed;
    };
    return client;
}

// The desktop recogniser's client for the server's /v1/voice/asr, with every outcome recorded.
struct ASROutcome {
    QStringList partials;
    std::optional<QString> finished;
    std::optional<RecognitionFailure> error;
};

std::shared_ptr<VolcengineASRClient> asrClient(ServerHarness& s, const QByteArray& token, QtSerialQueueFactory& queues,
                                               ASROutcome& out)
{
    // Only the three outcome callbacks are replaced on the client recognitionClient returns, so
    // every result lands in `out`.
    auto client = recognitionClient(s, token, queues);
    // Every partial is appended, so the list shows how the text grew.
    client->onResult = [&out](const QString& t) { out.partials << t; };
    client->onFinished = [&out](const QString& t) { out.finished = t; };
    client->onError = [&out](const RecognitionFailure& e) { out.error = e; };
    return client;
}

TEST(VoiceSockets, TheCloudVoiceClientHearsEverySentenceAsPcmAt24kHz)
{
    ServerHarness s;
    ASSERT_TRUE(s.started()) << s.error().toStdString();
    const QByteArray token = s.signIn(QStringLiteral("tts@example.com"));
    const QStringList sentences{QStringLiteral("先按住 Command 键。"), QStringLiteral("再按 C 键就复制好了。")};

    QtSerialQueueFactory queues;
    TTSOutcome out;
    auto client = ttsClient(voiceUrl(s, QStringLiteral("/v1/voice/tts")), token, queues, out);
    ASSERT_TRUE(client->start(QStringLiteral("zh_female_vv_uranus_bigtts")));
    client->sendText(sentences[0]);
    client->sendText(sentences[1]);
    // finish closes the session after both sentences; the wait then lasts until onFinished or
    // onError adds to endings, for at most 20 s.
    client->finish();
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return !out.endings.isEmpty(); }, 20000));

    EXPECT_EQ(out.endings, QStringList{QStringLiteral("finished")});
    EXPECT_TRUE(out.ready);
    EXPECT_EQ(out.sentenceEnds, sentences);
    // The PCM is checked as 16-bit, two bytes per sample, so an odd byte count would mean a torn
    // sample.
    ASSERT_EQ(out.audio.size() % 2, 0);

    // The same words from /v1/tts (espeak-ng's own rate): as long in time.
    QByteArray wavSamples;
    for (const QString& sentence : sentences) {
        const HttpReply wav = s.post(QStringLiteral("/v1/tts"),
                                     {{QStringLiteral("text"), sentence},
                                      {QStringLiteral("voice"), QStringLiteral("zh_female_vv_uranus_bigtts")}},
                                     token);
        ASSERT_EQ(wav.status, 200);
        // mid(44) skips a 44-byte WAV header, taking the samples to start right after it.
        wavSamples += wav.body.mid(44);
    }
    // Bytes 24 to 27 of that header hold the sample rate, little-endian; one extra short request
    // reads it.
    const quint32 wavRate = qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(
        s.post(QStringLiteral("/v1/tts"), {{QStringLiteral("text"), QStringLiteral("好")}}, token).body.constData() +
        24));
    // Bytes divided by 2 give samples, and samples divided by the rate give seconds; for example,
    // 96000 bytes at 24000 Hz make 2 s. The two durations must agree within 0.02 s.
    const double wavSeconds = double(wavSamples.size() / 2) / wavRate;
    const double pcmSeconds = double(out.audio.size() / 2) / 24000.0;
    EXPECT_GT(pcmSeconds, 1.0);
    EXPECT_NEAR(pcmSeconds, wavSeconds, 0.02) << "voice " << pcmSeconds << " s, /v1/tts " << wavSeconds << " s";

    // The client goes before settle so its timers run out while the loop turns; isServing then
    // confirms the server outlived the disconnect.
    client.reset();
    settle();
    EXPECT_TRUE(s.isServing());
}

TEST(VoiceSockets, TheCloudRecogniserGetsTheTestTranscriptPieceByPiece)
{
    const QString transcript = QStringLiteral("打开访达");
    // The fixed transcript lets the server answer recognition with no cloud service configured.
    ServerHarness s(QStringLiteral("sqlite"), [&](ServerConfig& c) { c.testAsrTranscript = transcript; });
    ASSERT_TRUE(s.started()) << s.error().toStdString();
    const QByteArray token = s.signIn(QStringLiteral("asr@example.com"));

    QtSerialQueueFactory queues;
    ASROutcome out;
    auto client = asrClient(s, token, queues, out);
    client->start();
    // Four chunks go out, the last one flagged final; the test expects four partials, each one
    // character longer than the one before.
    for (int i = 0; i < 3; ++i)
        client->sendAudio(QByteArray(6400, char(i + 1)), false);
    client->sendAudio(QByteArray(3200, 4), true);
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return out.finished || out.error; }, 10000));
    // gtest builds the streamed message only when the expectation fails, which is exactly when
    // error holds a value.
    EXPECT_FALSE(out.error) << out.error->description().toStdString();
    EXPECT_EQ(out.finished, transcript);
    EXPECT_EQ(out.partials, (QStringList{QStringLiteral("打"), QStringLiteral("打开"), QStringLiteral("打开访"),
                                         QStringLiteral("打开访达")}));
    client.reset();
    settle();
}

TEST(VoiceSockets, WithoutACloudServiceTheRecogniserIsToldAtOnce)
{
    ServerHarness s;
    ASSERT_TRUE(s.started());
    const QByteArray token = s.signIn(QStringLiteral("noasr@example.com"));

    QtSerialQueueFactory queues;
    ASROutcome out;
    auto client = asrClient(s, token, queues, out);
    client->start();
    // One final chunk is sent to a harness with no recognition configured; the answer must be an
    // error of the server kind carrying the service-unavailable code.
    client->sendAudio(QByteArray(6400, 1), true);
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return out.error || out.finished; }, 10000));
    ASSERT_TRUE(out.error);
    ASSERT_TRUE(out.error->asrError()) << out.error->description().toStdString();
    EXPECT_EQ(out.error->asrError()->kind(), ASRError::Kind::server);
    // code() is cast to quint32 so it compares with
    // UnavailableRecognitionEndpoint::kServiceUnavailable.
    EXPECT_EQ(quint32(out.error->asrError()->code()), UnavailableRecognitionEndpoint::kServiceUnavailable);
    client.reset();
    settle();
}

TEST(VoiceSockets, HandshakesWithoutAValidTokenAreRefusedWith401)
{
    ServerHarness s;
    ASSERT_TRUE(s.started());
    const QByteArray token = s.signIn(QStringLiteral("ok@example.com"));
    for (const char* path : {"/v1/voice/tts", "/v1/voice/asr"}) {
        // There are three bad tokens per path: no header at all, a made-up string, and a valid
        // token with one character appended, so both missing and near-miss tokens must meet 401.
        for (const QByteArray& bad : QList<QByteArray>{QByteArray(), QByteArray("wrong-token"), token + "x"}) {
            // raw sends a hand-written upgrade request, so the refusal is read on the HTTP status
            // line before any WebSocket framing.
            const QByteArray reply =
                s.raw("GET " + QByteArray(path) +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
                      (bad.isEmpty() ? QByteArray() : "Authorization: Bearer " + bad + "\r\n") + "\r\n");
            EXPECT_TRUE(reply.startsWith("HTTP/1.1 401"))
                << path << " " << bad.constData() << ": " << reply.left(40).constData();
        }
    }
    // The valid token opens the socket within 300 ms, showing that the refusals came from the
    // tokens and not from the request shape.
    EXPECT_TRUE(converse(s, QStringLiteral("/v1/voice/tts"), token, {}, 300).opened);
}

// A client frame as the protocol wants it: masked, the payload short.
QByteArray maskedFrame(char first, const QByteArray& payload)
{
    // Client frames must be masked; a fixed key makes the bytes the same on every run.
    const char key[4] = {0x37, char(0xfa), 0x21, 0x3d};
    QByteArray out;
    out += first;
    // The mask bit and the length share this one byte and no extended length is written, so
    // payloads must stay under 126 bytes.
    out += char(0x80 | payload.size());
    out.append(key, 4);
    for (qsizetype i = 0; i < payload.size(); ++i)
        out += char(payload[i] ^ key[i % 4]);
    return out;
}

TEST(VoiceSockets, FramesAreLostNeitherBeforeNorRightAfterTheHandshakeIsAnswered)
{
    ServerHarness s;
    ASSERT_TRUE(s.started());
    const QByteArray token = s.signIn(QStringLiteral("early@example.com"));
    // 0x82 starts a final binary frame and 0x89 a final ping; the server must answer the ping with
    // a pong carrying the same "hi".
    const QByteArray start = maskedFrame(char(0x82), P::request(P::Event::startConnection, {}, "{}"));
    const QByteArray ping = maskedFrame(char(0x89), "hi");
    const auto handshake = [&](const char* path) -> QByteArray {
        return "GET " + QByteArray(path) +
               " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
               "Authorization: Bearer " +
               token + "\r\n\r\n";
    };

    // Sent together with the handshake, the frames would reach the WebSocket
    // before its endpoint does (and Qt answers them masked): refused.
    for (const char* path : {"/v1/voice/tts", "/v1/voice/asr"}) {
        // Handshake and both frames go out in one write, and each path must answer 400.
        const QByteArray reply = s.raw(handshake(path) + start + ping);
        EXPECT_TRUE(reply.startsWith("HTTP/1.1 400")) << path << ": " << reply.left(40).constData();
    }

    // Sent the moment the answer is there, every frame is answered, unmasked.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, s.port());
    ASSERT_TRUE(socket.waitForConnected(3000));
    socket.write(handshake("/v1/voice/tts"));
    QByteArray received;
    // Appends whatever has arrived and reports whether anything has been received so far.
    const auto read = [&] { return !(received += socket.readAll()).isEmpty(); };
    // Waits until the whole HTTP answer, ended by a blank line, is in.
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return read() && received.contains("\r\n\r\n"); }, 3000));
    ASSERT_TRUE(received.startsWith("HTTP/1.1 101"));
    // The frames are written only after the 101 answer has been read.
    socket.write(start + ping);
    // The session's answer, then the pong: both unmasked.
    QByteArray frames;
    const auto complete = [&] {
        read();
        // Everything after the header's blank line is WebSocket data; it is recomputed on each
        // poll because more bytes may have arrived.
        frames = received.mid(received.indexOf("\r\n\r\n") + 4);
        // The first check keeps frames[1] in range. The exchange is complete once the first
        // frame's 2 header bytes and its payload are in, plus 4 bytes for the pong.
        return frames.size() >= 2 && frames.size() >= 2 + uchar(frames[1]) + 4;
    };
    ASSERT_TRUE(TestHelpers::waitUntil(complete, 3000)) << frames.toHex(' ').constData();
    ASSERT_EQ(frames[0], char(0x82)) << frames.toHex(' ').constData();
    const int length = uchar(frames[1]);
    // A length under 126 is the one-byte form, so the payload starts at offset 2 and the pong
    // follows at 2 + length.
    ASSERT_LT(length, 126);
    // 0x8a is a final pong and 0x02 its length with no mask bit, followed by the echoed ping
    // payload.
    EXPECT_EQ(frames.mid(2 + length), QByteArray("\x8a\x02hi", 4));
    const auto answer = P::parse(frames.mid(2, length));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->event, P::Event::connectionStarted);
}

TEST(VoiceSockets, BadFramesGetAnErrorFrameAndACloseAndTheServerKeepsServing)
{
    ServerHarness s;
    ASSERT_TRUE(s.started());
    const QByteArray token = s.signIn(QStringLiteral("fuzzy@example.com"));

    QByteArray lyingTTS = P::request(P::Event::startConnection, {}, "{}");
    lyingTTS[11] = char(0x40); // payload length 64, two bytes follow
    QByteArray hugeTTS = P::request(P::Event::startConnection, {}, "{}");
    hugeTTS[8] = char(0x7f); // payload length near 2 GiB
    // value() unwraps the built request; the byte-8 change below is the same one made to hugeTTS.
    QByteArray lyingASR = ASRProtocol::fullRequest(1, "{}").value();
    lyingASR[8] = char(0x7f);
    struct Case {
        const char* name;
        QString path;
        QList<QByteArray> frames;
    };
    // Each TTS case must end with an error frame and close code 1002: stray bytes, a short lying
    // length, a huge length, a text message, and a sentence sent before any connection or session
    // has started.
    const Case cases[] = {
        {"tts garbage", QStringLiteral("/v1/voice/tts"), {QByteArray("\x00\x01\x02", 3)}},
        {"tts lying length", QStringLiteral("/v1/voice/tts"), {lyingTTS}},
        {"tts huge length", QStringLiteral("/v1/voice/tts"), {hugeTTS}},
        {"tts text message", QStringLiteral("/v1/voice/tts"), {QByteArray()}},
        {"tts sentence first",
         QStringLiteral("/v1/voice/tts"),
         {P::request(P::Event::taskRequest, QStringLiteral("s"), P::sentencePayload(QStringLiteral("好")))}},
    };
    for (const Case& c : cases) {
        const Exchange e = converse(s, c.path, token, c.frames);
        ASSERT_TRUE(e.opened) << c.name;
        ASSERT_FALSE(e.received.isEmpty()) << c.name;
        const auto frame = P::parse(e.received.last());
        ASSERT_TRUE(frame) << c.name;
        // Either of two error events is accepted; the error text must also be non-empty.
        EXPECT_TRUE(frame->event == 45000001 || frame->event == 45000002) << c.name << " " << frame->event;
        EXPECT_FALSE(P::errorText(frame->payload).isEmpty());
        EXPECT_EQ(e.closeCode, 1002) << c.name;
    }

    // Recognition frames go to the test engine, which checks them the same way.
    ServerHarness engine(QStringLiteral("sqlite"), [](ServerConfig& c) { c.testAsrTranscript = QStringLiteral("好"); });
    const QByteArray engineToken = engine.signIn(QStringLiteral("fuzzy@example.com"));
    for (const QList<QByteArray>& frames :
         {QList<QByteArray>{QByteArray("garbage")}, QList<QByteArray>{lyingASR}, QList<QByteArray>{QByteArray()}}) {
        const Exchange e = converse(engine, QStringLiteral("/v1/voice/asr"), engineToken, frames);
        ASSERT_FALSE(e.received.isEmpty());
        const auto response = ASRProtocol::parseResponse(e.received.last());
        ASSERT_FALSE(response);
        ASSERT_TRUE(response.error().asrError());
        EXPECT_EQ(response.error().asrError()->kind(), ASRError::Kind::server);
        EXPECT_EQ(e.closeCode, 1002);
    }

    // Still serving: a whole conversation by hand after all of that.
    const QString id = QStringLiteral("after");
    const Exchange good =
        converse(s, QStringLiteral("/v1/voice/tts"), token,
                 {P::request(P::Event::startConnection, {}, "{}"),
                  P::request(P::Event::startSession, id, P::sessionParameters(QStringLiteral("zh_male_test"))),
                  P::request(P::Event::taskRequest, id, P::sentencePayload(QStringLiteral("好的。"))),
                  P::request(P::Event::finishSession, id, "{}")},
                 15000, [](QWebSocket& socket, const QByteArray& m) {
                     // As the client does: the connection ends once the session has.
                     if (P::parse(m)->event == P::Event::sessionFinished)
                         socket.sendBinaryMessage(P::request(P::Event::finishConnection, {}, "{}"));
                 });
    QList<qint32> events;
    for (const QByteArray& m : good.received)
        if (const auto f = P::parse(m); f && (events.isEmpty() || events.last() != f->event)) events << f->event;
    // The collapsed events must match this order exactly.
    EXPECT_EQ(events, (QList<qint32>{50, 150, 350, 352, 351, 152, 52}));
    // 1000 is a normal close, unlike the 1002 of the bad cases.
    EXPECT_EQ(good.closeCode, 1000);
    EXPECT_TRUE(s.isServing());
    EXPECT_TRUE(engine.isServing());
}

// Stands in for the cloud speech service: remembers the credentials it was
// opened with and answers every frame with "echo:" and the frame.
TEST(VoiceSockets, WithCloudKeysBothPathsAreRelayedWithTheServicesOwnCredentials)
{
    FakeCloud cloud;
    ServerHarness s(QStringLiteral("sqlite"), [&](ServerConfig& c) {
        c.speechAppKey = QStringLiteral("app-1");
        c.speechAccessKey = QStringLiteral("secret-1");
        c.asrUrl = QUrl(cloud.url("/asr"));
        c.ttsUrl = QUrl(cloud.url("/tts"));
    });
    ASSERT_TRUE(s.started());
    const QByteArray token = s.signIn(QStringLiteral("relay@example.com"));

    struct Case {
        QString path;
        QByteArray resource;
    };
    for (const Case& c : {Case{QStringLiteral("/v1/voice/asr"), "volc.bigasr.sauc.duration"},
                          Case{QStringLiteral("/v1/voice/tts"), "seed-tts-2.0"}}) {
        // Headers are cleared per case, so each path's checks see only its own upstream handshake.
        cloud.headers.clear();
        // Sent at once: the frames wait for the service and keep their order.
        const Exchange e = converse(s, c.path, token, {"one", "two", QByteArray(70000, 'x')}, 1500);
        ASSERT_EQ(e.received.size(), 3) << c.path.toStdString();
        EXPECT_EQ(e.received[0], "echo:one");
        EXPECT_EQ(e.received[1], "echo:two");
        EXPECT_EQ(e.received[2].size(), 70005);
        // The service must see the configured app and access keys and a resource id that differs
        // per path.
        EXPECT_EQ(cloud.headers["X-Api-App-Key"], "app-1");
        EXPECT_EQ(cloud.headers["X-Api-Access-Key"], "secret-1");
        EXPECT_EQ(cloud.headers["X-Api-Resource-Id"], c.resource);
        EXPECT_FALSE(cloud.headers["X-Api-Connect-Id"].isEmpty());
        // The user's own token stays with us.
        EXPECT_TRUE(cloud.headers["Authorization"].isEmpty());
    }
}

TEST(VoiceSockets, AnUnreachableCloudServiceEndsTheClientsSessionAtOnce)
{
    // Listening on port 0 takes a free port, and closing it at once leaves a port where nothing
    // listens for both cloud URLs.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 deadPort = closed.serverPort();
    closed.close();
    ServerHarness s(QStringLiteral("sqlite"), [&](ServerConfig& c) {
        c.speechAppKey = QStringLiteral("app");
        c.speechAccessKey = QStringLiteral("secret");
        c.asrUrl = QUrl(QStringLiteral("ws://127.0.0.1:%1/asr").arg(deadPort));
        c.ttsUrl = QUrl(QStringLiteral("ws://127.0.0.1:%1/tts").arg(deadPort));
    });
    ASSERT_TRUE(s.started());
    const QByteArray token = s.signIn(QStringLiteral("offline@example.com"));

    QtSerialQueueFactory queues;
    TTSOutcome out;
    auto client = ttsClient(voiceUrl(s, QStringLiteral("/v1/voice/tts")), token, queues, out);
    ASSERT_TRUE(client->start());
    client->sendText(QStringLiteral("你好。"));
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return !out.endings.isEmpty(); }, 8000));
    // The error must begin with the fixed connection-failure prefix, and the one sentence sent
    // must come back as unplayed.
    EXPECT_TRUE(out.endings[0].startsWith(QStringLiteral("增强语音连接失败："))) << out.endings[0].toStdString();
    EXPECT_EQ(out.unplayed, QStringList{QStringLiteral("你好。")});
    client.reset();
    settle();

    // No frames are sent: the ASR path must answer with exactly one error frame within 5 s,
    // carrying the service-unavailable code.
    const Exchange asr = converse(s, QStringLiteral("/v1/voice/asr"), token, {}, 5000);
    ASSERT_EQ(asr.received.size(), 1);
    const auto response = ASRProtocol::parseResponse(asr.received[0]);
    ASSERT_FALSE(response);
    ASSERT_TRUE(response.error().asrError());
    EXPECT_EQ(quint32(response.error().asrError()->code()), UnavailableRecognitionEndpoint::kServiceUnavailable);
}

} // namespace
