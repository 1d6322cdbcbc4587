#include "challenge/ChallengeVoiceParts.h"

#include "challenge/ChallengeVoice.h"
#include "core/AppLog.h"
#include "platform/testing/FakePCMOutput.h"
#include "platform/testing/FakeSpeechSynthesizer.h"
#include "platform/testing/FakeWebSocket.h"
#include "platform/testing/MemorySecretStore.h"
#include "platform/testing/MemorySettings.h"
#include "platform/testing/VirtualClock.h"
#include "speech/output/VolcengineBidirectionalTTSProtocol.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace P = VolcengineBidirectionalTTSProtocol;

namespace {

const QString kText = QStringLiteral("按下 Command + C 复制。再按 Command + V 粘贴。");

// The task reader as the shell builds it, on fakes of the socket, the sound
// output and the system synthesizer.
struct ReaderRig {
    ReaderRig()
    {
        AppLog::setMirrorToStandardError(false);
        synthesizer->installedVoices = {{QStringLiteral("en"), QStringLiteral("Alex"), QStringLiteral("en-US")},
                                        {QStringLiteral("zh"), QStringLiteral("Tingting"), QStringLiteral("zh-CN")}};
        ChallengeVoiceParts parts(sessions);
        parts.baseURL = [] { return QUrl(QStringLiteral("https://api.example.cn:8443")); };
        parts.sockets = sockets;
        parts.queues = clock;
        parts.scheduler = clock;
        parts.mainQueue = clock->mainQueue();
        parts.outputs = outputs;
        parts.synthesizer = synthesizer;
        parts.defaults = defaults;
        voice = makeChallengeVoice(std::move(parts));
    }
    ~ReaderRig() { AppLog::setMirrorToStandardError(true); }

    void signIn() { EXPECT_TRUE(sessions->save({QStringLiteral("tok-1"), QStringLiteral("a@b.cn")}).ok()); }

    std::shared_ptr<FakeWebSocket> socket() const { return sockets->latest(); }
    FakePCMOutput& output() const { return *outputs->latest(); }

    void serve(qint32 event, const QByteArray& payload = "{}")
    {
        const int type =
            event == P::Event::audioResponse ? P::MessageType::audioOnlyResponse : P::MessageType::fullServerResponse;
        socket()->simulateBinary(P::response(type, event, "session", payload));
        clock->runPending();
    }
    // Speaks `kText` and lets the service accept the connection and session.
    void speakReady()
    {
        voice->speak(kText);
        clock->runPending();
        if (!socket()) return;
        socket()->simulateOpen();
        clock->runPending();
        serve(P::Event::connectionStarted);
        serve(P::Event::sessionStarted);
        clock->advance(2); // past the client's finish check
    }

    // Events sent so far; sentence requests with their text, the session
    // start with its speaker.
    QStringList sentEvents() const
    {
        QStringList out;
        for (const QByteArray& frame : socket()->binaryMessages()) {
            const auto request = P::parseRequest(frame);
            const QJsonObject json = request ? QJsonDocument::fromJson(request->payload).object() : QJsonObject();
            if (!request) {
                out.append(QStringLiteral("unreadable"));
            } else if (request->event == P::Event::taskRequest) {
                out.append(QStringLiteral("200:") + json["req_params"].toObject()["text"].toString());
            } else if (request->event == P::Event::startSession) {
                out.append(QStringLiteral("100:") + json["req_params"].toObject()["speaker"].toString());
            } else {
                out.append(QString::number(request->event));
            }
        }
        return out;
    }

    std::shared_ptr<VirtualClock> clock = VirtualClock::create();
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<SessionHolder> sessions = std::make_shared<SessionHolder>(SessionStore(KeychainStore(secrets)));
    std::shared_ptr<FakeWebSocketFactory> sockets = std::make_shared<FakeWebSocketFactory>();
    std::shared_ptr<FakePCMOutputFactory> outputs = std::make_shared<FakePCMOutputFactory>();
    std::shared_ptr<FakeSpeechSynthesizer> synthesizer = std::make_shared<FakeSpeechSynthesizer>();
    std::shared_ptr<MemorySettings> defaults = std::make_shared<MemorySettings>();
    std::shared_ptr<ChallengeVoice> voice;
};

TEST(ChallengeReader, SignedInStreamsTheWholeTextInOneSessionAndFinishes)
{
    ReaderRig r;
    r.defaults->setInteger(QStringLiteral("assistantVoiceStyle"), 1);
    r.signIn();
    const int storeReads = r.secrets->reads;
    r.speakReady();
    ASSERT_TRUE(r.socket());
    EXPECT_EQ(r.secrets->reads, storeReads) << "the session comes from memory, not the secret store";

    EXPECT_EQ(r.socket()->openedUrl, QUrl(QStringLiteral("wss://api.example.cn:8443/v1/voice/tts")));
    EXPECT_TRUE(std::ranges::count(r.socket()->openedHeaders,
                                   std::pair<QByteArray, QByteArray>("Authorization", "Bearer tok-1")))
        << "the stored session's token authorises the relay";
    EXPECT_EQ(r.sentEvents(),
              (QStringList{QStringLiteral("1"), QStringLiteral("100:zh_female_yingyujiaoxue_uranus_bigtts"),
                           QStringLiteral("200:") + kText, QStringLiteral("102")}));

    const QByteArray pcm(960, '\2');
    r.serve(P::Event::audioResponse, pcm);
    r.serve(P::Event::audioResponse, pcm);
    r.serve(P::Event::sessionFinished);
    ASSERT_EQ(r.output().chunks.size(), 2u);
    EXPECT_EQ(r.output().chunks[0], pcm);
    EXPECT_TRUE(r.output().running);
    EXPECT_TRUE(r.output().playNext());
    EXPECT_TRUE(r.output().playNext());
    r.clock->advance(30); // well past every time-out of the client

    EXPECT_EQ(r.sockets->sockets.size(), 1u);
    EXPECT_TRUE(r.synthesizer->spoken.empty()) << "the system voice never joined in";
}

TEST(ChallengeReader, FailingSessionFallsBackToTheSystemVoiceForTheText)
{
    const std::vector<std::pair<const char*, std::function<void(ReaderRig&)>>> failures{
        {"session failed", [](ReaderRig& r) { r.serve(P::Event::sessionFailed, R"({"error":"busy"})"); }},
        {"connection dropped",
         [](ReaderRig& r) {
             r.socket()->simulateError(QStringLiteral("Connection reset"));
             r.clock->runPending();
         }},
        {"service went quiet", [](ReaderRig& r) { r.clock->advance(15); }},
    };
    for (const auto& [name, fail] : failures) {
        ReaderRig r;
        r.signIn();
        r.speakReady();
        ASSERT_TRUE(r.socket()) << name;
        r.serve(P::Event::audioResponse, QByteArray(480, '\1'));
        ASSERT_EQ(r.output().waitingCount(), 1u) << name;

        fail(r);

        ASSERT_EQ(r.synthesizer->spoken.size(), 1u) << name;
        const SpeechUtterance& utterance = r.synthesizer->spoken[0].utterance;
        EXPECT_EQ(utterance.text, kText) << name;
        EXPECT_EQ(utterance.voice.value_or(SpeechVoice{}).name, QStringLiteral("Tingting")) << name;
        EXPECT_DOUBLE_EQ(utterance.rate, 0.48) << name;
        EXPECT_DOUBLE_EQ(utterance.pitchMultiplier, 1.0) << name;
        EXPECT_DOUBLE_EQ(utterance.volume, 1.0) << name;
        EXPECT_EQ(r.output().waitingCount(), 0u) << name << ": the cloud audio was cut off";
        EXPECT_FALSE(r.output().running) << name;

        // Whatever the old session still sends is not played over the system voice.
        r.socket()->simulateBinary(
            P::response(P::MessageType::audioOnlyResponse, P::Event::audioResponse, "session", QByteArray(480, '\1')));
        r.clock->advance(30);
        EXPECT_EQ(r.output().chunks.size(), 1u) << name;
        EXPECT_EQ(r.synthesizer->spoken.size(), 1u) << name << ": failed over once";
    }
}

TEST(ChallengeReader, SignedOutReadsWithTheSystemVoiceWithoutConnecting)
{
    ReaderRig r;
    r.voice->speak(kText);
    r.clock->advance(5);
    EXPECT_TRUE(r.sockets->sockets.empty());
    ASSERT_EQ(r.synthesizer->spoken.size(), 1u);
    EXPECT_EQ(r.synthesizer->spoken[0].utterance.text, kText);
    EXPECT_FALSE(r.voice->isEnhancedVoiceAvailable());
}

TEST(ChallengeReader, StopSilencesTheCloudVoiceAndTheSystemVoice)
{
    ReaderRig r;
    r.signIn();
    r.speakReady();
    ASSERT_TRUE(r.socket());
    r.serve(P::Event::audioResponse, QByteArray(480, '\1'));
    ASSERT_TRUE(r.output().running);

    r.voice->stop();
    r.clock->runPending();
    EXPECT_FALSE(r.output().running);
    EXPECT_EQ(r.output().waitingCount(), 0u);
    EXPECT_GE(r.synthesizer->stopCount, 1);

    // The stopped session is dead: neither its audio nor its failure is heard.
    r.socket()->simulateBinary(
        P::response(P::MessageType::audioOnlyResponse, P::Event::audioResponse, "session", QByteArray(480, '\1')));
    r.socket()->simulateError(QStringLiteral("Connection reset"));
    r.clock->advance(30);
    EXPECT_EQ(r.output().chunks.size(), 1u);
    EXPECT_TRUE(r.synthesizer->spoken.empty());

    // The system voice stops too.
    r.sessions->clear();
    r.voice->speak(kText);
    r.synthesizer->startNext();
    ASSERT_TRUE(r.synthesizer->isSpeaking());
    r.voice->stop();
    EXPECT_FALSE(r.synthesizer->isSpeaking());
}

} // namespace
