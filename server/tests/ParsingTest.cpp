// The pure pieces that read what clients and operators send.
#include "chat/OfflineAnswerer.h"
#include "http/ChunkedDecoder.h"
#include "http/HttpParser.h"
#include "service/RequestDecoding.h"
#include "service/ServerConfig.h"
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

QList<RequestDecoding::ChatTurn> ask(const QString& content)
{
    return {{QStringLiteral("system"), QStringLiteral("你是柚柚。")}, {QStringLiteral("user"), content}};
}

TEST(OfflineAnswerer, AnswersFromTheEntryThatMatchesTheQuestion)
{
    const QString prompt =
        QStringLiteral("电脑信息：macOS 14\n"
                       "相关快捷键：\n"
                       "- 复制：Command + C，复制选中的内容\n"
                       "- 全选：⌘A，选中全部内容\n"
                       "- 强制退出：Command + Option + Esc，打开强制退出窗口；选中没有响应的 App；点“强制退出”\n"
                       "用户问题：App 卡住了，怎么强制退出？");
    EXPECT_EQ(OfflineAnswerer::question(prompt), QStringLiteral("App 卡住了，怎么强制退出？"));
    const QStringList entries = OfflineAnswerer::entries(prompt);
    EXPECT_EQ(entries.size(), 3);
    const QStringList answer = OfflineAnswerer::compose(ask(prompt));
    ASSERT_EQ(answer.size(), 4) << answer.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(answer[0], QStringLiteral("强制退出。"));
    EXPECT_EQ(answer[1], QStringLiteral("第一步，Command + Option + Esc，打开强制退出窗口。"));
    EXPECT_EQ(answer[3], QStringLiteral("第三步，点“强制退出”。"));
}

TEST(OfflineAnswerer, ShortcutNamedInTheQuestionFindsItsEntryWhateverItsSpelling)
{
    const QString prompt = QStringLiteral("参考：\n- 全选：⌘A，选中全部内容\n- 复制：⌘C，复制选中的内容\n"
                                          "用一句话说明 Command + C 的作用。");
    const QStringList answer = OfflineAnswerer::compose(ask(prompt));
    ASSERT_EQ(answer.size(), 1);
    EXPECT_EQ(answer[0], QStringLiteral("复制：⌘C，复制选中的内容。"));
}

TEST(OfflineAnswerer, SaysPlainlyWhenNothingFits)
{
    for (const QString& prompt :
         {QStringLiteral("今天天气怎么样？"),
          QStringLiteral("参考：\n- 复制：Command + C，复制选中的内容\n用户问题：怎么调节屏幕亮度？")}) {
        const QStringList answer = OfflineAnswerer::compose(ask(prompt));
        ASSERT_FALSE(answer.isEmpty());
        EXPECT_EQ(answer.first(), QStringLiteral("这个问题我不太确定。")) << prompt.toStdString();
        EXPECT_TRUE(answer.join(QString()).contains(QStringLiteral("菜单")));
    }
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

    const QStringList bad[] = {
        {QStringLiteral("--port"), QStringLiteral("70000")},
        {QStringLiteral("--host"), QStringLiteral("example.org")},
        {QStringLiteral("--smtp-url"), QStringLiteral("smtp://mail.example")}, // no sender address
        {QStringLiteral("--smtp-url"), QStringLiteral("http://mail.example"), QStringLiteral("--mail-from"),
         QStringLiteral("a@b.co")},
        {QStringLiteral("--chat-base-url"), QStringLiteral("ftp://x")},
        {QStringLiteral("--code-ttl"), QStringLiteral("5")},
        {QStringLiteral("--bogus")},
    };
    for (const QStringList& args : bad) {
        EXPECT_FALSE(ServerConfig::load(QStringList{QStringLiteral("voxbee-server")} + args, env))
            << args.join(QLatin1Char(' ')).toStdString();
    }
}

} // namespace
