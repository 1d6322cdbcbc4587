#include "speech/output/VolcengineBidirectionalTTSProtocol.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace P = VolcengineBidirectionalTTSProtocol;

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

TEST(VolcengineBidirectionalTTSProtocol, RequestLayout)
{
    EXPECT_EQ(P::request(1, QStringLiteral("ignored"), "{}"), hex("11141000"
                                                                  "00000001"
                                                                  "00000002"
                                                                  "7B7D"));
    EXPECT_EQ(P::request(2, QStringLiteral("ignored"), "{}"), hex("11141000"
                                                                  "00000002"
                                                                  "00000002"
                                                                  "7B7D"));
    EXPECT_EQ(P::request(200, QStringLiteral("abc"), "{\"x\":1}"), hex("11141000"
                                                                       "000000C8"
                                                                       "00000003"
                                                                       "616263"
                                                                       "00000007") +
                                                                       "{\"x\":1}");
    // Identifiers are counted in UTF-8 bytes.
    EXPECT_EQ(P::request(102, QStringLiteral("会"), "{}"), hex("11141000"
                                                               "00000066"
                                                               "00000003"
                                                               "E4BC9A"
                                                               "00000002"
                                                               "7B7D"));
}

TEST(VolcengineBidirectionalTTSProtocol, SessionParametersAndSentencePayload)
{
    const QJsonObject params =
        QJsonDocument::fromJson(P::sessionParameters(QStringLiteral("zh_female_vv_uranus_bigtts")))
            .object()["req_params"]
            .toObject();
    EXPECT_EQ(params["text"], QJsonValue(QString()));
    EXPECT_EQ(params["speaker"], QJsonValue(QStringLiteral("zh_female_vv_uranus_bigtts")));
    EXPECT_EQ(params["audio_params"].toObject()["format"], QJsonValue(QStringLiteral("pcm")));
    const QJsonValue rate = params["audio_params"].toObject()["sample_rate"];
    EXPECT_TRUE(rate.isDouble());
    EXPECT_EQ(rate.toInt(), 24000);
    ASSERT_TRUE(params["additions"].isString()) << "additions travel as JSON text inside a string";
    const QJsonObject additions = QJsonDocument::fromJson(params["additions"].toString().toUtf8()).object();
    EXPECT_EQ(additions,
              (QJsonObject{
                  {"disable_markdown_filter", true}, {"disable_emoji_filter", true}, {"explicit_language", "zh-cn"}}));

    const QJsonObject sentence = QJsonDocument::fromJson(P::sentencePayload(QStringLiteral("你好。"))).object();
    EXPECT_EQ(sentence["req_params"].toObject()["text"], QJsonValue(QStringLiteral("你好。")));
}

struct ParseCase {
    const char* name;
    friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
    QByteArray frame;
    std::optional<P::Frame> expected;
};

class ProtocolParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ProtocolParse, ReadsOrRefuses)
{
    EXPECT_EQ(P::parse(GetParam().frame), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProtocolParse,
                         ::testing::Values(ParseCase{"AudioWithEvent",
                                                     hex("11941000"
                                                         "00000160"
                                                         "00000000"
                                                         "00000004"
                                                         "01020304"),
                                                     P::Frame{352, hex("01020304")}},
                                           ParseCase{"IdentifierIsSkipped",
                                                     hex("11941000"
                                                         "00000096"
                                                         "00000002"
                                                         "6964"
                                                         "00000002"
                                                         "7B7D"),
                                                     P::Frame{150, "{}"}},
                                           ParseCase{"TrailingBytesIgnored",
                                                     hex("11941000"
                                                         "00000160"
                                                         "00000000"
                                                         "00000001"
                                                         "AA"
                                                         "BBCC"),
                                                     P::Frame{352, hex("AA")}},
                                           ParseCase{"ErrorCodeBecomesTheEvent",
                                                     hex("11F01000"
                                                         "0000002D"
                                                         "00000004") +
                                                         "busy",
                                                     P::Frame{45, "busy"}},
                                           ParseCase{"ErrorKeepsItsEventNumber",
                                                     hex("11F41000"
                                                         "00000099"
                                                         "00000000"
                                                         "0000002D"
                                                         "00000000"),
                                                     P::Frame{153, {}}},
                                           ParseCase{"ErrorWithEventZeroTakesTheCode",
                                                     hex("11F41000"
                                                         "00000000"
                                                         "00000000"
                                                         "0000002D"
                                                         "00000000"),
                                                     P::Frame{45, {}}},
                                           ParseCase{"SequenceNumberSkipped",
                                                     hex("11B31000"
                                                         "00000007"
                                                         "00000002"
                                                         "AAAA"),
                                                     P::Frame{0, hex("AAAA")}},
                                           ParseCase{"SequenceOnlyForItsTypes",
                                                     hex("11D31000"
                                                         "00000002"
                                                         "AAAA"),
                                                     P::Frame{0, hex("AAAA")}},
                                           ParseCase{"LargerHeaderSkipped",
                                                     hex("12941000"
                                                         "DEADBEEF"
                                                         "00000160"
                                                         "00000000"
                                                         "00000001"
                                                         "FF"),
                                                     P::Frame{352, hex("FF")}},
                                           ParseCase{"EmptyPayload",
                                                     hex("11941000"
                                                         "00000098"
                                                         "00000000"
                                                         "00000000"),
                                                     P::Frame{152, {}}},
                                           ParseCase{"Empty", {}, std::nullopt},
                                           ParseCase{"ShorterThanHeader", hex("119410"), std::nullopt},
                                           ParseCase{"EndsBeforePayloadLength",
                                                     hex("11941000"
                                                         "00000160"
                                                         "00000000"),
                                                     std::nullopt},
                                           ParseCase{"EndsInsideEvent",
                                                     hex("11941000"
                                                         "0000"),
                                                     std::nullopt},
                                           ParseCase{"PayloadBeyondEnd",
                                                     hex("11941000"
                                                         "00000160"
                                                         "00000000"
                                                         "00000005"
                                                         "01020304"),
                                                     std::nullopt},
                                           ParseCase{"NegativePayloadLength",
                                                     hex("11941000"
                                                         "00000160"
                                                         "00000000"
                                                         "FFFFFFFF"),
                                                     std::nullopt},
                                           ParseCase{"HugePayloadLength",
                                                     hex("11941000"
                                                         "00000160"
                                                         "00000000"
                                                         "7FFFFFFF"
                                                         "00"),
                                                     std::nullopt},
                                           ParseCase{"IdentifierBeyondEnd",
                                                     hex("11941000"
                                                         "00000160"
                                                         "00000010"
                                                         "00000000"),
                                                     std::nullopt},
                                           ParseCase{"NegativeIdentifierLength",
                                                     hex("11941000"
                                                         "00000160"
                                                         "80000000"
                                                         "00000000"),
                                                     std::nullopt},
                                           ParseCase{"ErrorWithoutCode", hex("11F01000"), std::nullopt},
                                           ParseCase{"HeaderSizeZero",
                                                     hex("10941000"
                                                         "00000160"
                                                         "00000000"
                                                         "00000000"),
                                                     std::nullopt},
                                           ParseCase{"HeaderSizeBeyondFrame",
                                                     hex("1F941000"
                                                         "00000000"),
                                                     std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VolcengineBidirectionalTTSProtocol, ServiceFramesReadBackThroughParse)
{
    EXPECT_EQ(P::parse(P::response(P::MessageType::audioOnlyResponse, 352, "sid", hex("0001"))),
              (P::Frame{352, hex("0001")}));
    EXPECT_EQ(P::parse(P::response(P::MessageType::fullServerResponse, 50, "connection-1", "{}")),
              (P::Frame{50, "{}"}));
    EXPECT_EQ(P::parse(P::errorResponse(45000001, "{\"error\":\"x\"}")), (P::Frame{45000001, "{\"error\":\"x\"}"}));
}

TEST(VolcengineBidirectionalTTSProtocol, ClientRequestsReadBackOnTheServiceSide)
{
    const auto start = P::parseRequest(P::request(1, QStringLiteral("s"), "{}"));
    ASSERT_TRUE(start);
    EXPECT_EQ(start->event, 1);
    EXPECT_TRUE(start->sessionID.isEmpty());
    EXPECT_EQ(start->payload, "{}");

    const auto sentence = P::parseRequest(P::request(200, QStringLiteral("会话"), "{\"a\":1}"));
    ASSERT_TRUE(sentence);
    EXPECT_EQ(sentence->event, 200);
    EXPECT_EQ(sentence->sessionID, QStringLiteral("会话"));
    EXPECT_EQ(sentence->payload, "{\"a\":1}");

    const QByteArray full = P::request(200, QStringLiteral("abc"), "{}");
    for (qsizetype cut = 0; cut < full.size(); ++cut) {
        EXPECT_FALSE(P::parseRequest(full.left(cut))) << "truncated at " << cut;
    }
    EXPECT_FALSE(P::parseRequest(P::response(9, 200, "abc", "{}"))) << "a service frame is not a request";
}

TEST(VolcengineBidirectionalTTSProtocol, TextFromPayload)
{
    EXPECT_EQ(P::text("{\"text\":\"你好。\"}"), QStringLiteral("你好。"));
    EXPECT_EQ(P::text("{\"text\":\"\"}"), QString());
    EXPECT_EQ(P::text("{\"text\":3}"), std::nullopt);
    EXPECT_EQ(P::text("{\"other\":\"x\"}"), std::nullopt);
    EXPECT_EQ(P::text("[\"text\"]"), std::nullopt);
    EXPECT_EQ(P::text("not json"), std::nullopt);
    EXPECT_EQ(P::text({}), std::nullopt);
}

struct ErrorTextCase {
    const char* name;
    friend void PrintTo(const ErrorTextCase& c, std::ostream* os) { *os << c.name; }
    QByteArray payload;
    QString expected;
};

class ProtocolErrorText : public ::testing::TestWithParam<ErrorTextCase> {};

TEST_P(ProtocolErrorText, PicksTheMostSpecificMessage)
{
    EXPECT_EQ(P::errorText(GetParam().payload), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProtocolErrorText,
    ::testing::Values(ErrorTextCase{"ErrorString", "{\"error\":\"busy\",\"message\":\"m\"}", QStringLiteral("busy")},
                      ErrorTextCase{"MessageString", "{\"message\":\"配额不足\"}", QStringLiteral("配额不足")},
                      ErrorTextCase{"NonStringErrorFallsToMessage", "{\"error\":5,\"message\":\"m\"}",
                                    QStringLiteral("m")},
                      ErrorTextCase{"JsonWithoutEitherIsShownAsText", "{\"code\":1}", QStringLiteral("{\"code\":1}")},
                      ErrorTextCase{"PlainText", "服务不可用", QStringLiteral("服务不可用")},
                      ErrorTextCase{"InvalidUtf8", QByteArray("\xFF\xFE\x80", 3), QStringLiteral("未知错误")},
                      ErrorTextCase{"Empty", {}, QStringLiteral("未知错误")}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
