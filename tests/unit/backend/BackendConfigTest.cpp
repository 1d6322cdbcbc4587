#include "backend/BackendConfig.h"

#include "platform/BundleInfo.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

class KeysOnly : public BundleInfo {
public:
    explicit KeysOnly(QJsonObject keys) : m_keys(std::move(keys)) {}
    QString bundlePath() const override { return QStringLiteral("/opt/Voxbee.app"); }
    QJsonObject keys() const override { return m_keys; }

private:
    QJsonObject m_keys;
};

TEST(BackendConfigTest, BaseURLComesFromTheBundleWhenItHasAHost)
{
    struct Case {
        QJsonObject keys;
        const char* expected;
    };
    const Case cases[] = {
        {{}, "http://127.0.0.1:8080"},
        {{{"BackendBaseURL", "https://api.voxbee.cn:8443/prefix"}}, "https://api.voxbee.cn:8443/prefix"},
        {{{"BackendBaseURL", "http://localhost:9000"}}, "http://localhost:9000"},
        {{{"BackendBaseURL", "no host here"}}, "http://127.0.0.1:8080"},
        {{{"BackendBaseURL", ""}}, "http://127.0.0.1:8080"},
        {{{"BackendBaseURL", 42}}, "http://127.0.0.1:8080"},
        {{{"BackendBaseURL", "file:///etc/passwd"}}, "http://127.0.0.1:8080"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BackendConfig::baseURL(KeysOnly(c.keys)).toString(), QString::fromUtf8(c.expected))
            << QJsonValue(c.keys.value(QStringLiteral("BackendBaseURL"))).toString().toStdString();
    }
}

TEST(BackendConfigTest, VoiceURLReplacesSchemeAndPath)
{
    struct Case {
        const char* base;
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"https://api.voxbee.cn:8443/prefix/", "asr", "wss://api.voxbee.cn:8443/v1/voice/asr"},
        {"http://127.0.0.1:8080", "tts", "ws://127.0.0.1:8080/v1/voice/tts"},
        {"HTTPS://upper.example", "tts", "wss://upper.example/v1/voice/tts"},
        {"ftp://files.example/x", "asr", "ws://files.example/v1/voice/asr"},
        {"https://api.example/?region=cn", "asr", "wss://api.example/v1/voice/asr?region=cn"},
    };
    for (const Case& c : cases) {
        const auto url = BackendConfig::voiceURL(QUrl(QString::fromUtf8(c.base)), QString::fromUtf8(c.path));
        ASSERT_TRUE(url.has_value()) << c.base;
        EXPECT_EQ(url->toString(), QString::fromUtf8(c.expected)) << c.base;
    }
    EXPECT_EQ(BackendConfig::voiceURL(QUrl(), QStringLiteral("asr")), std::nullopt);
}

TEST(BackendConfigTest, EndpointAppendsToTheBasePath)
{
    struct Case {
        const char* base;
        const char* expected;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/v1/me"},
        {"https://api.example.cn/", "https://api.example.cn/v1/me"},
        {"https://api.example.cn:8443/prefix", "https://api.example.cn:8443/prefix/v1/me"},
        {"https://api.example.cn/prefix///", "https://api.example.cn/prefix/v1/me"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BackendConfig::endpoint(QUrl(QString::fromUtf8(c.base)), QStringLiteral("/v1/me")).toString(),
                  QString::fromUtf8(c.expected))
            << c.base;
    }
}

TEST(BackendConfigTest, OnlyEncryptedOrLoopbackAddressesMayCarrySecrets)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://api.example.cn/x", true}, {"wss://api.example.cn/v1/voice/tts", true},
        {"http://127.0.0.1:8080", true},    {"ws://127.0.0.1:8080/v1/voice/asr", true},
        {"http://LOCALHOST", true},         {"http://[::1]/", true},
        {"http://api.example.cn", false},   {"ws://api.example.cn/v1/voice/asr", false},
        {"http://10.0.0.2", false},         {"http://127.0.0.1.example.cn", false},
        {"http://1270.0.0.1", false},       {"ftp://127.0.0.1", false},
    };
    for (const auto& [url, safe] : cases)
        EXPECT_EQ(BackendConfig::protectsSecrets(QUrl(QString::fromLatin1(url))), safe) << url;
}

} // namespace
