// The pure pieces that read what clients and operators send.
#include "http/ChunkedDecoder.h"
#include "http/HttpParser.h"
#include "service/RequestDecoding.h"
#include "service/ServerConfig.h"
#include "service/StderrFilter.h"
#include "storage/DatabaseConfig.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

TEST(HttpParser, FindsTheEndOfTheHeadWithEitherLineEnding)
{
    EXPECT_EQ(HttpParser::headLength("GET / HTTP/1.1\r\nA: b\r\n\r\nrest"), 24);
    EXPECT_EQ(HttpParser::headLength("GET / HTTP/1.1\nA: b\n\nrest"), 21);
    EXPECT_EQ(HttpParser::headLength("GET / HTTP/1.1\r\nA: b\r\n"), -1);
}

TEST(HttpParser, ReadsPathQueryHeadersAndFraming)
{
    const auto parsed = HttpParser::parseHead("POST /v1/app/download/a%20b.tar.gz?x=1 HTTP/1.1\r\n"
                                              "Content-Length: 12\r\nAUTHORIZATION:   Bearer abc  \r\n\r\n");
    ASSERT_TRUE(std::holds_alternative<HttpParser::Head>(parsed));
    const auto& head = std::get<HttpParser::Head>(parsed);
    EXPECT_EQ(head.request.path, QStringLiteral("/v1/app/download/a b.tar.gz"));
    EXPECT_EQ(head.request.query.queryItemValue(QStringLiteral("x")), QStringLiteral("1"));
    EXPECT_EQ(head.framing, HttpParser::BodyFraming::contentLength);
    EXPECT_EQ(head.contentLength, 12);
    EXPECT_EQ(head.request.bearerToken(), QByteArray("abc"));
}

TEST(HttpParser, RefusesHeadsThatCouldBeMisread)
{
    struct Case {
        const char* head;
        int status;
    };
    const Case cases[] = {
        {"GET /%00 HTTP/1.1\r\n\r\n", 400},                                      // NUL in the path
        {"GET / HTTP/1.1\r\nX: a\x01b\r\n\r\n", 400},                            // control character
        {"GET / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", 400}, // overflow
        {"GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"GET / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nExpect: something\r\n\r\n", 417},
        {"GET  / HTTP/1.1\r\n\r\n", 400},
        {"G(T / HTTP/1.1\r\n\r\n", 400},
        {"GET http://x/ HTTP/1.1\r\n\r\n", 400},
    };
    for (const Case& c : cases) {
        const auto parsed = HttpParser::parseHead(c.head);
        ASSERT_TRUE(std::holds_alternative<HttpParser::Failure>(parsed)) << c.head;
        EXPECT_EQ(std::get<HttpParser::Failure>(parsed).status, c.status) << c.head;
    }
}

TEST(ChunkedDecoder, DecodesPieceByPieceAndLeavesTheNextRequestAlone)
{
    const QByteArray wire = "4\r\nWiki\r\n5;name=v\r\npedia\r\n0\r\nTrailer: x\r\n\r\nGET /next";
    ChunkedDecoder decoder(1000);
    qsizetype used = 0;
    for (qsizetype i = 0; i < wire.size() && !decoder.isDone(); ++i)
        used += decoder.feed(wire.mid(i, 1));
    ASSERT_TRUE(decoder.isDone());
    EXPECT_EQ(decoder.body(), QByteArray("Wikipedia"));
    EXPECT_EQ(wire.mid(used), QByteArray("GET /next"));
}

TEST(ChunkedDecoder, FailsOnBadFramingAndOnBodiesOverTheLimit)
{
    for (const char* bad : {"g\r\n", "4\r\nWikiX\r\n", "ffffffffffffffff\r\n"}) {
        ChunkedDecoder decoder(1 << 20);
        decoder.feed(bad);
        EXPECT_TRUE(decoder.failed()) << bad;
    }
    ChunkedDecoder small(8);
    small.feed("5\r\nhello\r\n5\r\n");
    EXPECT_TRUE(small.failed());
    EXPECT_TRUE(small.tooLarge());
}

TEST(RequestDecoding, AcceptsPlausibleAddressesOnly)
{
    for (const char* good : {"a@b.co", "first.last+tag@mail.example.org"}) {
        EXPECT_TRUE(RequestDecoding::isValidEmail(QString::fromUtf8(good))) << good;
    }
    for (const char* bad :
         {"", "a", "@b.co", "a@b", "a@@b.co", "a b@c.de", "a@b..co", "a@.b.co", "<a@b.co>", "a@b.co\r\nBcc: c@d.ef"}) {
        EXPECT_FALSE(RequestDecoding::isValidEmail(QString::fromUtf8(bad))) << bad;
    }
    EXPECT_FALSE(RequestDecoding::isValidEmail(QString(250, QLatin1Char('a')) + QStringLiteral("@b.co")));
    const auto decoded = RequestDecoding::decodeRequestCode(R"({"email":"  Mixed@Example.COM "})");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded.value().email, QStringLiteral("mixed@example.com"));
}

TEST(RequestDecoding, ClientEventsAreCutToTheirLimitsNotRefused)
{
    QJsonObject details;
    for (int i = 0; i < 50; ++i)
        details.insert(QStringLiteral("k%1").arg(i, 2, 10, QLatin1Char('0')), QString(3000, QLatin1Char('v')));
    details.insert(QStringLiteral("number"), 5);
    const QJsonObject event{{QStringLiteral("eventId"), QStringLiteral("ABC-1")},
                            {QStringLiteral("kind"), QString(100, QLatin1Char('k'))},
                            {QStringLiteral("message"), QString(5000, QLatin1Char('m'))},
                            {QStringLiteral("details"), details}};
    const QJsonObject bad{{QStringLiteral("eventId"), QStringLiteral("x'; DROP TABLE client_events; --")}};
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("events"), QJsonArray{event, bad, 7}}}).toJson();
    const auto decoded = RequestDecoding::decodeClientEvents(body);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded.value().events.size(), 1);
    EXPECT_EQ(decoded.value().skipped, 2);
    const auto& e = decoded.value().events.first();
    EXPECT_EQ(e.kind.size(), 80);
    EXPECT_EQ(e.message.size(), 4000);
    EXPECT_EQ(e.details.size(), 40);
    EXPECT_EQ(e.details.first().size(), 2000);
    EXPECT_FALSE(e.details.contains(QStringLiteral("number")));
}

TEST(DatabaseConfig, ReadsTheConnectionStrings)
{
    const auto pg = DatabaseConfig::parse(
        QStringLiteral("postgresql://app:p%40ss@db.internal:6432/voxbee?sslmode=require&connect_timeout=5"));
    ASSERT_TRUE(pg);
    EXPECT_TRUE(pg.value().isPostgres());
    EXPECT_EQ(pg.value().host, QStringLiteral("db.internal"));
    EXPECT_EQ(pg.value().port, 6432);
    EXPECT_EQ(pg.value().user, QStringLiteral("app"));
    EXPECT_EQ(pg.value().password, QStringLiteral("p@ss"));
    EXPECT_EQ(pg.value().databaseName, QStringLiteral("voxbee"));
    EXPECT_EQ(pg.value().connectOptions, QStringLiteral("sslmode=require;connect_timeout=5"));
    EXPECT_FALSE(pg.value().describe().contains(QStringLiteral("p@ss")));

    const auto socket = DatabaseConfig::parse(QStringLiteral("postgres:///voxbee?host=/run/postgresql"));
    ASSERT_TRUE(socket);
    EXPECT_EQ(socket.value().host, QStringLiteral("/run/postgresql"));

    for (const char* s : {"sqlite:/var/lib/x.db", "sqlite:///var/lib/x.db", "/var/lib/x.db"}) {
        const auto lite = DatabaseConfig::parse(QString::fromLatin1(s));
        ASSERT_TRUE(lite) << s;
        EXPECT_EQ(lite.value().databaseName, QStringLiteral("/var/lib/x.db")) << s;
    }
    for (const char* s : {"", "postgresql://host", "postgresql://h/db?options=a;b", "postgresql://h/db?port=x"}) {
        EXPECT_FALSE(DatabaseConfig::parse(QString::fromLatin1(s))) << s;
    }
}

TEST(ServerConfig, LimitsComeFromOptionsOrEnvironment)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), QStringLiteral("/home/u"));
    env.insert(QStringLiteral("VOXBEE_SERVER_MAX_CONNECTIONS"), QStringLiteral("300"));
    env.insert(QStringLiteral("VOXBEE_SERVER_PUBLIC_HOST"), QStringLiteral("a.example, B.example"));
    const auto c = ServerConfig::load({QStringLiteral("voxbee-server"), QStringLiteral("--max-connections"),
                                       QStringLiteral("500"), QStringLiteral("--voice-sockets-per-user"),
                                       QStringLiteral("3"), QStringLiteral("--diagnostics-install-bytes"),
                                       QStringLiteral("65536"), QStringLiteral("--dev-codes")},
                                      env);
    ASSERT_TRUE(c) << c.error().toStdString();
    EXPECT_EQ(c.value().limits.maxConnections, 500);
    EXPECT_EQ(c.value().limits.voiceSocketsPerUser, 3);
    EXPECT_EQ(c.value().limits.diagnosticsBytesPerInstall, 65536);
    EXPECT_EQ(c.value().limits.diagnosticsRetentionDays, 30);
    EXPECT_TRUE(c.value().devCodes);
    EXPECT_EQ(c.value().publicHosts, (QStringList{QStringLiteral("a.example"), QStringLiteral("b.example")}));
    EXPECT_TRUE(c.value().allowedHosts().contains(QStringLiteral("localhost")));
    EXPECT_TRUE(c.value().allowedHosts().contains(QStringLiteral("b.example")));
}

TEST(ServerConfig, OptionsWinOverEnvironmentAndBadValuesAreRefused)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), QStringLiteral("/home/u"));
    env.insert(QStringLiteral("VOXBEE_SERVER_PORT"), QStringLiteral("9000"));
    env.insert(QStringLiteral("VOXBEE_SERVER_CHAT_BASE_URL"), QStringLiteral("https://llm.example/v1"));
    env.insert(QStringLiteral("VOXBEE_SERVER_CHAT_API_KEY"), QStringLiteral("sk-env"));
    const auto fromEnv = ServerConfig::load({QStringLiteral("voxbee-server")}, env);
    ASSERT_TRUE(fromEnv) << fromEnv.error().toStdString();
    EXPECT_EQ(fromEnv.value().port, 9000);
    EXPECT_EQ(fromEnv.value().chatApiKey, QStringLiteral("sk-env"));
    EXPECT_EQ(fromEnv.value().databaseConnectionString(),
              QStringLiteral("sqlite:/home/u/.local/share/voxbee-server/voxbee-server.sqlite"));
    EXPECT_TRUE(fromEnv.value().smtpUrl.isEmpty());

    const auto fromArgs = ServerConfig::load({QStringLiteral("voxbee-server"), QStringLiteral("--port"),
                                              QStringLiteral("7000"), QStringLiteral("--host"),
                                              QStringLiteral("0.0.0.0"), QStringLiteral("--trust-forwarded-for")},
                                             env);
    ASSERT_TRUE(fromArgs);
    EXPECT_EQ(fromArgs.value().port, 7000);
    EXPECT_EQ(fromArgs.value().host, QHostAddress(QStringLiteral("0.0.0.0")));
    EXPECT_TRUE(fromArgs.value().trustForwardedFor);
    EXPECT_FALSE(fromArgs.value().hasSpeechCredentials());
    EXPECT_FALSE(fromArgs.value().testAsrTranscript);

    // The speech keys come in pairs; the test transcript may be empty on purpose.
    env.insert(QStringLiteral("VOXBEE_SERVER_SPEECH_APP_KEY"), QStringLiteral("app"));
    env.insert(QStringLiteral("VOXBEE_SERVER_SPEECH_ACCESS_KEY"), QStringLiteral("secret"));
    env.insert(QStringLiteral("VOXBEE_SERVER_TEST_ASR_TRANSCRIPT"), QString());
    const auto speech = ServerConfig::load(
        {QStringLiteral("voxbee-server"), QStringLiteral("--tts-url"), QStringLiteral("ws://127.0.0.1:9/tts")}, env);
    ASSERT_TRUE(speech) << speech.error().toStdString();
    EXPECT_TRUE(speech.value().hasSpeechCredentials());
    EXPECT_EQ(speech.value().ttsUrl, QUrl(QStringLiteral("ws://127.0.0.1:9/tts")));
    EXPECT_EQ(speech.value().asrUrl.scheme(), QStringLiteral("wss"));
    EXPECT_EQ(speech.value().testAsrTranscript, std::optional(QString()));
    const auto transcript = ServerConfig::load(
        {QStringLiteral("voxbee-server"), QStringLiteral("--test-asr-transcript"), QStringLiteral("打开访达")}, env);
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript.value().testAsrTranscript, std::optional(QStringLiteral("打开访达")));
    EXPECT_EQ(transcript.value().testTtsFailAfterSentences, std::nullopt);
    const auto breakOff = ServerConfig::load(
        {QStringLiteral("voxbee-server"), QStringLiteral("--test-tts-fail-after-sentences"), QStringLiteral("2")}, env);
    ASSERT_TRUE(breakOff);
    EXPECT_EQ(breakOff.value().testTtsFailAfterSentences, std::optional(2));
    env.remove(QStringLiteral("VOXBEE_SERVER_SPEECH_APP_KEY"));
    env.remove(QStringLiteral("VOXBEE_SERVER_SPEECH_ACCESS_KEY"));

    const QStringList bad[] = {
        {QStringLiteral("--port"), QStringLiteral("70000")},
        {QStringLiteral("--host"), QStringLiteral("example.org")},
        {QStringLiteral("--smtp-url"), QStringLiteral("smtp://mail.example")}, // no sender address
        {QStringLiteral("--smtp-url"), QStringLiteral("http://mail.example"), QStringLiteral("--mail-from"),
         QStringLiteral("a@b.co")},
        {QStringLiteral("--chat-base-url"), QStringLiteral("ftp://x")},
        {QStringLiteral("--code-ttl"), QStringLiteral("5")},
        {QStringLiteral("--bogus")},
        {QStringLiteral("--speech-app-key"), QStringLiteral("app")}, // the access key is missing
        {QStringLiteral("--tts-url"), QStringLiteral("https://speech.example/tts")},
        {QStringLiteral("--asr-url"), QStringLiteral("ws://")},
        {QStringLiteral("--test-tts-fail-after-sentences"), QStringLiteral("0")},
        {QStringLiteral("--max-connections"), QStringLiteral("0")},
        {QStringLiteral("--voice-sockets-per-user"), QStringLiteral("lots")},
        {QStringLiteral("--diagnostics-retention-days"), QStringLiteral("0")},
        {QStringLiteral("--public-host"), QStringLiteral("http://x.example/")},
    };
    for (const QStringList& args : bad) {
        EXPECT_FALSE(ServerConfig::load(QStringList{QStringLiteral("voxbee-server")} + args, env))
            << args.join(QLatin1Char(' ')).toStdString();
    }
}

} // namespace

TEST(StderrFilter, RepeatedWarningsAreLoggedOnceAndCounted)
{
    StderrFilter filter;
    QStringList logged;
    // espeak-ng's warning once per sentence, arriving in pieces cut anywhere.
    QByteArray flood;
    for (int i = 0; i < 1000; ++i)
        flood += "No envelope\n";
    flood += "Something else\nNo env";
    for (qsizetype at = 0; at < flood.size(); at += 7)
        logged += filter.take(flood.mid(at, 7));
    logged += filter.take("elope\n");
    ASSERT_EQ(logged.size(), 2);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("No envelope")));
    EXPECT_TRUE(logged[1].contains(QStringLiteral("Something else")));
    EXPECT_EQ(filter.takeRepeats(), 1000);
    EXPECT_EQ(filter.takeRepeats(), 0);
    // A line without an end is not held for ever.
    EXPECT_EQ(filter.take(QByteArray(5000, 'x')).size(), 1);
}
