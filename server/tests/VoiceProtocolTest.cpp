// The service side of the voice protocols without sockets: the frames a
// client sends, in and out of order, and what the session answers.
#include "speech/output/VolcengineBidirectionalTTSProtocol.h"
#include "speech/recognition/ASRProtocol.h"
#include "synthesis/PcmResampler.h"
#include "voice/SynthesisSession.h"
#include "voice/TestTranscriptSession.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace P = VolcengineBidirectionalTTSProtocol;
namespace E = VolcengineBidirectionalTTSProtocol::Event;

const QString kSession = QStringLiteral("4f1c2b9e-session");

// A session wired to a synthesizer the test drives by hand.
struct SynthesisHarness {
    SynthesisSession session{QStringLiteral("conn-1")};
    QList<P::Frame> received;
    QList<SynthesisSession::Job> jobs;
    std::optional<int> closedWith;
    int cancels = 0;
    int tickets = 0;
    int maxTickets = 8;

    SynthesisHarness()
    {
        session.send = [this](const QByteArray& frame) {
            const auto parsed = P::parse(frame);
            ASSERT_TRUE(parsed) << frame.toHex().constData();
            received << *parsed;
        };
        session.close = [this](int code) { closedWith = code; };
        session.synthesize = [this](const SynthesisSession::Job& job) { jobs << job; };
        session.cancelSynthesis = [this] { ++cancels; };
        session.admitSession = [this]() -> std::shared_ptr<void> {
            if (tickets >= maxTickets) return nullptr;
            ++tickets;
            return std::shared_ptr<int>(new int(0), [this](int* p) {
                --tickets;
                delete p;
            });
        };
    }

    void client(qint32 event, const QByteArray& payload = "{}", const QString& id = kSession)
    {
        session.receive(P::request(event, id, payload));
    }
    void startSession(const QByteArray& parameters = P::sessionParameters(QStringLiteral("zh_male_test")))
    {
        client(E::startConnection);
        client(E::startSession, parameters);
    }
    QList<qint32> events() const
    {
        QList<qint32> out;
        for (const auto& f : received)
            out << f.event;
        return out;
    }
    QByteArray audio() const
    {
        QByteArray out;
        for (const auto& f : received)
            if (f.event == E::audioResponse) out += f.payload;
        return out;
    }
};

TEST(SynthesisSession, SpeaksSentencesOneAfterTheOtherAndFinishesAfterTheLast)
{
    SynthesisHarness h;
    h.startSession();
    EXPECT_EQ(h.events(), (QList<qint32>{E::connectionStarted, E::sessionStarted}));

    h.client(E::taskRequest, P::sentencePayload(QStringLiteral("  第一句。 ")));
    h.client(E::taskRequest, P::sentencePayload(QStringLiteral("第二句。")));
    h.client(E::taskRequest, P::sentencePayload(QStringLiteral("   "))); // nothing to say
    h.client(E::finishSession);
    // One sentence at a time: the second waits for the first.
    ASSERT_EQ(h.jobs.size(), 1);
    EXPECT_EQ(h.jobs[0].text, QStringLiteral("第一句。"));
    EXPECT_EQ(h.jobs[0].speaker, QStringLiteral("zh_male_test"));
    EXPECT_EQ(h.jobs[0].sampleRate, 24000);

    // A long piece of audio leaves in chunks of at most 200 ms.
    h.session.audio(QByteArray(SynthesisSession::kMaxChunkBytes * 2 + 10, 'a'));
    h.session.sentenceDone(Result<Unit, QString>::success(Unit{}));
    ASSERT_EQ(h.jobs.size(), 2);
    h.session.audio(QByteArray(100, 'b'));
    EXPECT_FALSE(h.events().contains(E::sessionFinished));
    h.session.sentenceDone(Result<Unit, QString>::success(Unit{}));

    EXPECT_EQ(h.events(), (QList<qint32>{E::connectionStarted, E::sessionStarted, E::sentenceStart, E::audioResponse,
                                         E::audioResponse, E::audioResponse, E::sentenceEnd, E::sentenceStart,
                                         E::audioResponse, E::sentenceEnd, E::sessionFinished}));
    EXPECT_EQ(h.audio(), QByteArray(SynthesisSession::kMaxChunkBytes * 2 + 10, 'a') + QByteArray(100, 'b'));
    QStringList ends;
    for (const auto& f : h.received)
        if (f.event == E::sentenceEnd) ends << *P::text(f.payload);
    EXPECT_EQ(ends, (QStringList{QStringLiteral("第一句。"), QStringLiteral("第二句。")}));
    EXPECT_EQ(h.tickets, 0);

    // The connection serves the next session, and event 2 ends it.
    h.client(E::startSession, P::sessionParameters(QStringLiteral("x")), QStringLiteral("second"));
    EXPECT_EQ(h.received.last().event, E::sessionStarted);
    h.client(E::finishConnection);
    EXPECT_EQ(h.received.last().event, E::connectionFinished);
    EXPECT_EQ(h.closedWith, 1000);
    EXPECT_EQ(h.tickets, 0);
}

TEST(SynthesisSession, CancelStopsTheRunningSentenceAndDropsTheRest)
{
    SynthesisHarness h;
    h.startSession();
    h.client(E::taskRequest, P::sentencePayload(QStringLiteral("一")));
    h.client(E::taskRequest, P::sentencePayload(QStringLiteral("二")));
    h.client(E::cancelSession);
    EXPECT_EQ(h.cancels, 1);
    EXPECT_EQ(h.received.last().event, E::sessionCanceled);
    // Late answers of the engine are not framed any more.
    const auto before = h.received.size();
    h.session.audio("late");
    h.session.sentenceDone(Result<Unit, QString>::success(Unit{}));
    EXPECT_EQ(h.received.size(), before);
    EXPECT_EQ(h.jobs.size(), 1);
    EXPECT_EQ(h.tickets, 0);
    EXPECT_FALSE(h.closedWith);
}

TEST(SynthesisSession, SessionsTheServiceCannotServeFailButTheConnectionStays)
{
    struct Case {
        const char* name;
        QByteArray parameters;
        int maxTickets;
    };
    QJsonObject mp3 = QJsonDocument::fromJson(P::sessionParameters(QStringLiteral("v"))).object();
    QJsonObject params = mp3[QStringLiteral("req_params")].toObject();
    params[QStringLiteral("audio_params")] = QJsonObject{{QStringLiteral("format"), QStringLiteral("mp3")}};
    mp3[QStringLiteral("req_params")] = params;
    const Case cases[] = {
        {"busy", P::sessionParameters(QStringLiteral("v")), 0},
        {"mp3", QJsonDocument(mp3).toJson(), 8},
        {"rate", R"({"req_params":{"audio_params":{"format":"pcm","sample_rate":96000}}})", 8},
    };
    for (const Case& c : cases) {
        SynthesisHarness h;
        h.maxTickets = c.maxTickets;
        h.startSession(c.parameters);
        EXPECT_EQ(h.received.last().event, E::sessionFailed) << c.name;
        EXPECT_FALSE(P::errorText(h.received.last().payload).isEmpty()) << c.name;
        EXPECT_FALSE(h.closedWith) << c.name;
        // Not started: sentences for it are out of order.
        h.client(E::taskRequest, P::sentencePayload(QStringLiteral("一")));
        EXPECT_EQ(h.closedWith, 1002) << c.name;
    }

    // A failed synthesis fails the session and forgets what waited.
    SynthesisHarness h;
    h.startSession(R"({"req_params":{"speaker":"v","audio_params":{"format":"pcm","sample_rate":16000}}})");
    h.client(E::taskRequest, P::sentencePayload(QStringLiteral("一")));
    h.client(E::taskRequest, P::sentencePayload(QStringLiteral("二")));
    EXPECT_EQ(h.jobs.last().sampleRate, 16000);
    h.session.sentenceDone(Result<Unit, QString>::failure(QStringLiteral("engine")));
    EXPECT_EQ(h.received.last().event, E::sessionFailed);
    EXPECT_EQ(h.jobs.size(), 1);
    EXPECT_EQ(h.tickets, 0);
    EXPECT_FALSE(h.closedWith);
}

TEST(SynthesisSession, UnreadableOrOutOfOrderFramesGetAnErrorFrameAndAClose)
{
    auto lyingLength = P::request(E::taskRequest, kSession, P::sentencePayload(QStringLiteral("一")));
    lyingLength[lyingLength.size() - P::sentencePayload(QStringLiteral("一")).size() - 1] = char(0x7f);
    struct Case {
        const char* name;
        std::function<void(SynthesisHarness&)> play;
        qint32 code;
    };
    const Case cases[] = {
        {"garbage", [](SynthesisHarness& h) { h.session.receive("\xde\xad\xbe\xef garbage"); },
         SynthesisSession::kUnreadableFrame},
        {"empty", [](SynthesisHarness& h) { h.session.receive({}); }, SynthesisSession::kUnreadableFrame},
        {"lying length",
         [&](SynthesisHarness& h) {
             h.startSession();
             h.session.receive(lyingLength);
         },
         SynthesisSession::kUnreadableFrame},
        {"text message", [](SynthesisHarness& h) { h.session.receiveText(); }, SynthesisSession::kUnreadableFrame},
        {"session before connection", [](SynthesisHarness& h) { h.client(E::startSession); },
         SynthesisSession::kOutOfOrder},
        {"sentence without session",
         [](SynthesisHarness& h) {
             h.client(E::startConnection);
             h.client(E::taskRequest, P::sentencePayload(QStringLiteral("一")));
         },
         SynthesisSession::kOutOfOrder},
        {"other session's sentence",
         [](SynthesisHarness& h) {
             h.startSession();
             h.client(E::taskRequest, P::sentencePayload(QStringLiteral("一")), QStringLiteral("other"));
         },
         SynthesisSession::kOutOfOrder},
        {"second session at once",
         [](SynthesisHarness& h) {
             h.startSession();
             h.client(E::startSession, "{}", QStringLiteral("other"));
         },
         SynthesisSession::kOutOfOrder},
        {"sentence not JSON",
         [](SynthesisHarness& h) {
             h.startSession();
             h.client(E::taskRequest, "not json");
         },
         SynthesisSession::kUnreadableFrame},
        {"unknown event",
         [](SynthesisHarness& h) {
             h.client(E::startConnection);
             h.client(999);
         },
         SynthesisSession::kOutOfOrder},
    };
    for (const Case& c : cases) {
        SynthesisHarness h;
        c.play(h);
        ASSERT_FALSE(h.received.isEmpty()) << c.name;
        EXPECT_EQ(h.received.last().event, c.code) << c.name;
        EXPECT_EQ(h.closedWith, 1002) << c.name;
        EXPECT_EQ(h.tickets, 0) << c.name;
        // Nothing more after the close.
        const auto count = h.received.size();
        h.client(E::startConnection);
        EXPECT_EQ(h.received.size(), count) << c.name;
    }
}

// A recognition session wired to collect its responses.
struct TranscriptHarness {
    TestTranscriptSession session;
    QList<QByteArray> sent;
    std::optional<int> closedWith;
    qint32 seq = 1;

    explicit TranscriptHarness(const QString& transcript) : session(transcript)
    {
        session.send = [this](const QByteArray& frame) { sent << frame; };
        session.close = [this](int code) { closedWith = code; };
    }
    void configure() { session.receive(ASRProtocol::fullRequest(seq++, "{\"user\":{}}").value()); }
    void audio(const QByteArray& segment, bool isLast = false)
    {
        session.receive(ASRProtocol::audioRequest(seq, segment, isLast).value());
        if (!isLast) ++seq;
    }
    QStringList texts() const
    {
        QStringList out;
        for (const QByteArray& frame : sent) {
            const auto response = ASRProtocol::parseResponse(frame);
            out << (response ? response.value().text().value_or(QStringLiteral("?")) +
                                   (response.value().isLast ? "|last" : "")
                             : QStringLiteral("error"));
        }
        return out;
    }
};

TEST(TestTranscriptSession, RevealsTheTranscriptAsSoundArrivesAndEndsWithTheWholeText)
{
    TranscriptHarness h(QStringLiteral("打开🐝"));
    h.configure();
    h.audio(QByteArray(6400, 1));
    h.audio({}); // silence carries nothing
    h.audio(QByteArray(6400, 2));
    h.audio(QByteArray(6400, 3));
    h.audio(QByteArray(6400, 4));
    h.audio({}, true);
    EXPECT_EQ(h.texts(), (QStringList{"", QStringLiteral("打"), QStringLiteral("打开"), QStringLiteral("打开🐝"),
                                      QStringLiteral("打开🐝"), QStringLiteral("打开🐝|last")}));
    EXPECT_FALSE(h.closedWith);

    TranscriptHarness quiet(QStringLiteral("打开"));
    quiet.configure();
    quiet.audio({}, true);
    EXPECT_EQ(quiet.texts(), (QStringList{"", "|last"}));
}

TEST(TestTranscriptSession, UnreadableOrOutOfOrderFramesGetAnErrorResponseAndAClose)
{
    QByteArray lying = ASRProtocol::audioRequest(2, QByteArray(100, 1), false).value();
    lying[10] = char(0x7f); // the size field claims far more than follows
    QByteArray bomb = ASRProtocol::audioRequest(2, QByteArray(100, 1), false).value();
    bomb[26] = char(bomb[26] ^ 0x55); // gzip that does not inflate
    struct Case {
        const char* name;
        std::function<void(TranscriptHarness&)> play;
        quint32 code;
    };
    const Case cases[] = {
        {"garbage", [](TranscriptHarness& h) { h.session.receive("\x01\x02"); },
         TestTranscriptSession::kUnreadableFrame},
        {"lying length",
         [&](TranscriptHarness& h) {
             h.configure();
             h.session.receive(lying);
         },
         TestTranscriptSession::kUnreadableFrame},
        {"corrupt gzip",
         [&](TranscriptHarness& h) {
             h.configure();
             h.session.receive(bomb);
         },
         TestTranscriptSession::kUnreadableFrame},
        {"audio before configuration", [](TranscriptHarness& h) { h.audio("abc"); },
         TestTranscriptSession::kOutOfOrder},
        {"configuration twice",
         [](TranscriptHarness& h) {
             h.configure();
             h.configure();
         },
         TestTranscriptSession::kOutOfOrder},
        {"audio after the last",
         [](TranscriptHarness& h) {
             h.configure();
             h.audio("abc", true);
             h.audio("abc");
         },
         TestTranscriptSession::kOutOfOrder},
        {"configuration not JSON",
         [](TranscriptHarness& h) { h.session.receive(ASRProtocol::fullRequest(1, "nope").value()); },
         TestTranscriptSession::kUnreadableFrame},
        {"text message", [](TranscriptHarness& h) { h.session.receiveText(); },
         TestTranscriptSession::kUnreadableFrame},
    };
    for (const Case& c : cases) {
        TranscriptHarness h(QStringLiteral("好"));
        c.play(h);
        ASSERT_FALSE(h.sent.isEmpty()) << c.name;
        const auto response = ASRProtocol::parseResponse(h.sent.last());
        ASSERT_FALSE(response) << c.name;
        ASSERT_TRUE(response.error().asrError()) << c.name;
        EXPECT_EQ(response.error().asrError()->kind(), ASRError::Kind::server) << c.name;
        EXPECT_EQ(quint32(response.error().asrError()->code()), c.code) << c.name;
        EXPECT_EQ(h.closedWith, 1002) << c.name;
        const auto count = h.sent.size();
        h.audio("more");
        EXPECT_EQ(h.sent.size(), count) << c.name;
    }
}

QByteArray sine(int rate, double hz, int samples, int offset = 0)
{
    QByteArray out;
    for (int i = 0; i < samples; ++i) {
        char b[2];
        qToLittleEndian(qint16(12000 * std::sin(2 * M_PI * hz * (i + offset) / rate)), b);
        out.append(b, 2);
    }
    return out;
}

TEST(PcmResampler, ConvertsTheRateWhereverTheStreamIsSplit)
{
    const QByteArray input = sine(22050, 440, 22050); // one second
    PcmResampler whole(22050, 24000);
    QByteArray expected = whole.feed(input);
    expected += whole.finish();
    EXPECT_NEAR(expected.size() / 2, 24000, 1);

    // Pieces of odd sizes, some splitting a sample in two.
    for (const int piece : {1, 3, 441, 8820}) {
        PcmResampler split(22050, 24000);
        QByteArray out;
        for (qsizetype at = 0; at < input.size(); at += piece)
            out += split.feed(input.mid(at, piece));
        out += split.finish();
        EXPECT_EQ(out, expected) << piece;
    }

    // The tone keeps its pitch: compare with the same tone made at 24 kHz.
    const QByteArray reference = sine(24000, 440, 24000);
    for (int i = 100; i < 23900; i += 997) {
        const int got = qFromLittleEndian<qint16>(expected.constData() + i * 2);
        const int want = qFromLittleEndian<qint16>(reference.constData() + i * 2);
        EXPECT_NEAR(got, want, 200) << i;
    }

    PcmResampler nothing(22050, 24000);
    EXPECT_TRUE(nothing.feed({}).isEmpty());
    EXPECT_TRUE(nothing.finish().isEmpty());
}

} // namespace
