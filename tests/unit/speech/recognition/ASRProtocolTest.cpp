#include "speech/recognition/ASRProtocol.h"
#include "speech/recognition/Gzip.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <vector>

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

QByteArray be32(uint32_t v)
{
    const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}

QByteArray gzip(const QByteArray& data)
{
    return Gzip::compress(data).value();
}

QByteArray json(const char* text)
{
    return QByteArray(text);
}

// A frame with a 4-byte header, the given optional fields, then a size field
// that tells the truth about `payload`.
QByteArray frame(const char* header, const QByteArray& fields, const QByteArray& payload)
{
    return hex(header) + fields + be32(uint32_t(payload.size())) + payload;
}

TEST(ASRProtocolTest, RequestFramesCarryHeaderSequenceAndGzippedLength)
{
    const QByteArray config = QJsonDocument(ASRProtocol::configuration()).toJson(QJsonDocument::Compact);
    const QByteArray full = ASRProtocol::fullRequest(1, config).value();
    EXPECT_EQ(full.left(8), hex("1111110000000001"));
    const uint32_t size = uint32_t(uint8_t(full[8])) << 24 | uint32_t(uint8_t(full[9])) << 16 |
                          uint32_t(uint8_t(full[10])) << 8 | uint8_t(full[11]);
    EXPECT_EQ(size, uint32_t(full.size() - 12));
    EXPECT_EQ(Gzip::decompress(full.mid(12)).value(), config);

    const QByteArray segment(640, '\x11');
    EXPECT_EQ(ASRProtocol::audioRequest(5, segment, false).value().left(8), hex("1121110000000005"));
    EXPECT_EQ(ASRProtocol::audioRequest(5, segment, true).value().left(8), hex("11231100fffffffb"));
    EXPECT_EQ(ASRProtocol::audioRequest(7, segment, true).value().mid(4, 4), hex("fffffff9"));
    // An empty segment is a bare 12-byte frame: no gzip stream at all.
    EXPECT_EQ(ASRProtocol::audioRequest(9, {}, true).value(), hex("11231100fffffff700000000"));
}

TEST(ASRProtocolTest, ConfigurationHoldsTheStreamSettings)
{
    const QJsonObject config = ASRProtocol::configuration();
    EXPECT_EQ(config["user"]["uid"].toString(), "voxbee-assistant");
    const QJsonObject audio = config["audio"].toObject();
    EXPECT_EQ(audio["format"].toString(), "pcm");
    EXPECT_EQ(audio["codec"].toString(), "raw");
    EXPECT_EQ(audio["rate"].toInt(), 16000);
    EXPECT_EQ(audio["bits"].toInt(), 16);
    EXPECT_EQ(audio["channel"].toInt(), 1);
    const QJsonObject request = config["request"].toObject();
    EXPECT_EQ(request["model_name"].toString(), "bigmodel");
    for (const char* flag : {"enable_itn", "enable_punc", "enable_ddc", "enable_nonstream", "show_utterances"}) {
        EXPECT_TRUE(request[QLatin1String(flag)].isBool() && request[QLatin1String(flag)].toBool()) << flag;
    }
    EXPECT_EQ(request["result_type"].toString(), "full");
    EXPECT_EQ(request["end_window_size"].toInt(), 800);
    EXPECT_EQ(request["force_to_speech_time"].toInt(), 1000);
    // Integers on the wire, not 16000.0.
    const QByteArray text = QJsonDocument(config).toJson(QJsonDocument::Compact);
    EXPECT_TRUE(text.contains("\"rate\":16000") && !text.contains("16000.")) << text.constData();
}

struct ParseCase {
    const char* name;
    QByteArray frame;
    // Expected outcome: an error text, or the response's fields.
    QString error;
    bool isLast = false;
    std::optional<QString> text;
};

TEST(ASRProtocolTest, ParseResponseTable)
{
    const QString invalid = QStringLiteral("语音识别返回了无法解析的数据。");
    const QString gzipFailed = QStringLiteral("语音识别数据解压失败。");
    const QByteArray partial = json(R"({"result":{"text":"你好"}})");
    const std::vector<ParseCase> cases = {
        {"empty JSON response", hex("1190100000000000"), {}, false, std::nullopt},
        {"sequence skipped, last flag", frame("11931100", be32(42), gzip(partial)), {}, true, QStringLiteral("你好")},
        {"sequence without last flag", frame("11911100", be32(7), gzip(partial)), {}, false, QStringLiteral("你好")},
        {"event field skipped too", frame("11951000", be32(1) + be32(150), partial), {}, false, QStringLiteral("你好")},
        {"8-byte header", frame("12901000", hex("00000000"), partial), {}, false, QStringLiteral("你好")},
        {"result array gives the first text",
         frame("11901000", {}, json(R"({"result":[{"text":"甲"},{"text":"乙"}]})")),
         {},
         false,
         QStringLiteral("甲")},
        {"empty text kept as it is", frame("11901000", {}, json(R"({"result":{"text":""}})")), {}, false, QString("")},
        {"text that is not a string", frame("11901000", {}, json(R"({"result":{"text":3}})")), {}, false, std::nullopt},
        {"top-level array leaves the payload empty", frame("11901000", {}, json("[1,2]")), {}, false, std::nullopt},
        {"not JSON serialization: payload not read", frame("11900000", {}, json("not json")), {}, false, std::nullopt},
        {"trailing bytes ignored", frame("11901000", {}, partial) + "garbage", {}, false, QStringLiteral("你好")},
        {"error frame with code 0 and no JSON code",
         frame("11f01000", be32(0), partial),
         {},
         false,
         QStringLiteral("你好")},
        {"error frame code", frame("11f01000", be32(45000001), json(R"({"error":"bad audio"})")),
         QStringLiteral("语音识别出错（45000001）：bad audio"), false, std::nullopt},
        {"error code read as signed", frame("11f01000", be32(0xffffffff), json(R"({"error_msg":"m"})")),
         QStringLiteral("语音识别出错（-1）：m"), false, std::nullopt},
        {"JSON code replaces the frame's", frame("11f01000", be32(5), json(R"({"code":0})")), {}, false, std::nullopt},
        {"numeric code in a full response", frame("11901000", {}, json(R"({"code":7,"message":"x"})")),
         QStringLiteral("语音识别出错（7）：x"), false, std::nullopt},
        {"message preferred over error", frame("11901000", {}, json(R"({"code":7,"error":"e","message":"m"})")),
         QStringLiteral("语音识别出错（7）：m"), false, std::nullopt},
        {"no message: whole dictionary", frame("11901000", {}, json(R"({"code":3})")),
         QStringLiteral("语音识别出错（3）：服务返回错误：{\"code\":3}"), false, std::nullopt},
        {"huge code saturates", frame("11901000", {}, json(R"({"code":1e20,"message":"m"})")),
         QStringLiteral("语音识别出错（2147483647）：m"), false, std::nullopt},
        {"3 bytes", hex("119010"), invalid, false, std::nullopt},
        {"header size nibble 0", hex("10901000000000000000"), invalid, false, std::nullopt},
        {"header longer than the frame", hex("1f90100000000000"), invalid, false, std::nullopt},
        {"message type 11", frame("11b01000", {}, {}), invalid, false, std::nullopt},
        {"client request type", frame("11101000", {}, {}), invalid, false, std::nullopt},
        {"size runs past the end", hex("11901000000000057b7d"), invalid, false, std::nullopt},
        {"size 0xffffffff", hex("11901000ffffffff7b7d"), invalid, false, std::nullopt},
        {"sequence flag without room for the size", hex("1191100000000001"), invalid, false, std::nullopt},
        {"error frame without its size", hex("11f0100000000001"), invalid, false, std::nullopt},
        {"gzip flag on data that is not gzip", frame("11901100", {}, json("{\"a\":1}")), gzipFailed, false,
         std::nullopt},
        {"gzip flag on an empty payload", frame("11901100", {}, {}), gzipFailed, false, std::nullopt},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = ASRProtocol::parseResponse(c.frame);
        if (!c.error.isEmpty()) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().description(), c.error);
            continue;
        }
        ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
        EXPECT_EQ(result.value().code, 0);
        EXPECT_EQ(result.value().isLast, c.isLast);
        EXPECT_EQ(result.value().text(), c.text);
    }
}

TEST(ASRProtocolTest, MalformedJsonIsTheReadersOwnError)
{
    const auto result = ASRProtocol::parseResponse(frame("11901000", {}, json("{\"result\":")));
    ASSERT_FALSE(result.ok());
    ASSERT_NE(result.error().jsonReadError(), nullptr);
    EXPECT_FALSE(result.error().description().isEmpty());
}

TEST(ASRProtocolTest, ServerSideRoundTrip)
{
    const QByteArray audio(3200, '\x42');
    const auto request = ASRProtocol::parseRequest(ASRProtocol::audioRequest(4, audio, true).value()).value();
    EXPECT_EQ(request.messageType, ASRProtocol::audioOnlyRequest);
    EXPECT_TRUE(request.isLast());
    EXPECT_EQ(request.sequence, -4);
    EXPECT_EQ(request.payload, audio);

    const auto empty = ASRProtocol::parseRequest(ASRProtocol::audioRequest(2, {}, true).value()).value();
    EXPECT_TRUE(empty.payload.isEmpty());
    EXPECT_EQ(empty.sequence, -2);

    const auto config = ASRProtocol::parseRequest(ASRProtocol::fullRequest(1, "{\"a\":1}").value()).value();
    EXPECT_EQ(config.messageType, ASRProtocol::fullClientRequest);
    EXPECT_EQ(config.serialization, 1);
    EXPECT_EQ(config.payload, QByteArray("{\"a\":1}"));

    for (const QByteArray& bad : {hex("111111"), hex("1110110000000001"), hex("111111000000000100000009ab")}) {
        EXPECT_FALSE(ASRProtocol::parseRequest(bad).ok()) << bad.toHex().constData();
    }

    QJsonObject payload{{"result", QJsonObject{{"text", "好的"}}}};
    const auto last = ASRProtocol::parseResponse(ASRProtocol::serverResponse(payload, true, 3).value()).value();
    EXPECT_TRUE(last.isLast);
    EXPECT_EQ(last.text(), QStringLiteral("好的"));
    const auto error = ASRProtocol::parseResponse(ASRProtocol::errorResponse(45000081, QStringLiteral("超时")));
    ASSERT_FALSE(error.ok());
    EXPECT_EQ(error.error().description(), QStringLiteral("语音识别出错（45000081）：超时"));
}

TEST(ASRErrorTest, Descriptions)
{
    const std::vector<std::pair<ASRError, QString>> cases = {
        {ASRError::server(7, "x"), QStringLiteral("语音识别出错（7）：x")},
        {ASRError::webSocket("Bad Response from server"), QStringLiteral("语音识别服务暂时不可用，请稍后再试。")},
        {ASRError::webSocket("got a BAD RESPONSE"), QStringLiteral("语音识别服务暂时不可用，请稍后再试。")},
        {ASRError::webSocket("Connection refused"), QStringLiteral("语音识别连接失败：Connection refused")},
        {ASRError::invalidFrame(), QStringLiteral("语音识别返回了无法解析的数据。")},
        {ASRError::gzipFailed(), QStringLiteral("语音识别数据解压失败。")},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(error.description(), text);
}

} // namespace
