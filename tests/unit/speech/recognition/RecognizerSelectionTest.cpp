#include "speech/output/VoiceProvider.h"
#include "speech/recognition/NetworkAvailabilityMonitor.h"
#include "speech/recognition/RecognizerAutoFallback.h"
#include "speech/recognition/VoiceEndpointFactory.h"

#include "platform/testing/FakeNetworkPathMonitor.h"
#include "platform/testing/MemorySettings.h"
#include "platform/testing/VirtualClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const QString offlineNotice = QStringLiteral("网络不可用，已自动改用系统识别。");

TEST(RecognizerSelectionTest, StoredPreferenceAndNetworkChooseTheRecogniser)
{
    struct Case {
        const char* name;
        std::optional<QVariant> stored;
        bool network;
        RecognizerSelection expected;
    };
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, false, {RecognizerProvider::system, std::nullopt}},
        {"cloud, network down", QVariant(1), false, {RecognizerProvider::system, offlineNotice}},
        {"cloud, network up", QVariant(1), true, {RecognizerProvider::doubao, std::nullopt}},
        {"system, network down", QVariant(0), false, {RecognizerProvider::system, std::nullopt}},
        {"unknown value", QVariant(2), true, {RecognizerProvider::system, std::nullopt}},
        {"not a number", QVariant(QStringLiteral("doubao")), true, {RecognizerProvider::system, std::nullopt}},
    };
    for (const Case& c : cases) {
        MemorySettings settings;
        if (c.stored) settings.setValue(QStringLiteral("recognizerProvider"), *c.stored);
        EXPECT_EQ(RecognizerAutoFallback::select(storedRecognizerProvider(settings), c.network), c.expected) << c.name;
    }
    EXPECT_TRUE(RecognizerAutoFallback::offlineFallbackHolds());
}

TEST(RecognizerSelectionTest, ProvidersRoundTripThroughTheirKeysWithTheirNames)
{
    MemorySettings settings;
    EXPECT_EQ(storedVoiceProvider(settings), VoiceProvider::doubao);
    for (RecognizerProvider p : allRecognizerProviders) {
        storeRecognizerProvider(settings, p);
        EXPECT_EQ(settings.integer(QStringLiteral("recognizerProvider")), qint64(p));
        EXPECT_EQ(storedRecognizerProvider(settings), p);
    }
    for (VoiceProvider p : allVoiceProviders) {
        storeVoiceProvider(settings, p);
        EXPECT_EQ(settings.integer(QStringLiteral("voiceProvider")), qint64(p));
        EXPECT_EQ(storedVoiceProvider(settings), p);
    }
    settings.setInteger(QStringLiteral("voiceProvider"), 7);
    EXPECT_EQ(storedVoiceProvider(settings), VoiceProvider::doubao);
    EXPECT_EQ(displayName(RecognizerProvider::system), QStringLiteral("系统识别"));
    EXPECT_EQ(displayName(RecognizerProvider::doubao), QStringLiteral("增强识别"));
    EXPECT_EQ(displayName(VoiceProvider::doubao), QStringLiteral("增强语音"));
    EXPECT_EQ(displayName(VoiceProvider::system), QStringLiteral("系统语音"));
}

TEST(VoiceEndpointFactoryTest, EndpointsFollowTheBaseAndTheToken)
{
    struct Case {
        const char* base;
        std::optional<QString> token;
        std::optional<QString> asr; // expected URL, nothing when no endpoint
        std::optional<QString> tts;
    };
    const std::vector<Case> cases = {
        {"https://api.example.com", QStringLiteral("tok"), QStringLiteral("wss://api.example.com/v1/voice/asr"),
         QStringLiteral("wss://api.example.com/v1/voice/tts")},
        {"http://127.0.0.1:8080/prefix?x=1", QStringLiteral("tok"),
         QStringLiteral("ws://127.0.0.1:8080/v1/voice/asr?x=1"),
         QStringLiteral("ws://127.0.0.1:8080/v1/voice/tts?x=1")},
        {"https://api.example.com", std::nullopt, std::nullopt, std::nullopt},
        {"https://api.example.com", QString(), std::nullopt, std::nullopt},
        {"not a url", QStringLiteral("tok"), std::nullopt, std::nullopt},
        // The token would travel in clear text to another machine.
        {"http://api.example.com", QStringLiteral("tok"), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const VoiceEndpointFactory factory([&c] { return c.token; },
                                           [&c] { return QUrl(QString::fromLatin1(c.base)); });
        const auto asr = factory.asr();
        const auto tts = factory.tts();
        EXPECT_EQ(asr ? std::optional(asr->url.toString()) : std::nullopt, c.asr) << c.base;
        EXPECT_EQ(tts ? std::optional(tts->url.toString()) : std::nullopt, c.tts) << c.base;
        if (asr) {
            EXPECT_EQ(asr->httpHeaders(), (HttpHeaders{{"Authorization", "Bearer tok"}}));
        }
    }
}

TEST(VoiceEndpointFactoryTest, ReadsTheTokenAtTheMomentOfUse)
{
    std::optional<QString> token = QStringLiteral("first");
    const VoiceEndpointFactory factory([&] { return token; }, [] { return QUrl(QStringLiteral("https://h")); });
    EXPECT_EQ(factory.asr()->headers.value(QStringLiteral("Authorization")), QStringLiteral("Bearer first"));
    token = QStringLiteral("second");
    EXPECT_EQ(factory.tts()->headers.value(QStringLiteral("Authorization")), QStringLiteral("Bearer second"));
    token.reset();
    EXPECT_FALSE(factory.asr());
}

TEST(NetworkAvailabilityMonitorTest, StartsAvailableAndFollowsThePathOnItsQueue)
{
    auto clock = VirtualClock::create();
    auto path = std::make_shared<FakeNetworkPathMonitor>();
    {
        NetworkAvailabilityMonitor monitor(path, *clock);
        EXPECT_TRUE(path->started);
        EXPECT_TRUE(monitor.available());
        path->simulate(false);
        EXPECT_TRUE(monitor.available()); // not before its queue ran the update
        clock->runPending();
        EXPECT_FALSE(monitor.available());
        path->simulate(true);
        clock->runPending();
        EXPECT_TRUE(monitor.available());
    }
    EXPECT_TRUE(path->cancelled);
    path->simulate(false); // after the monitor is gone: nothing to update, no crash
    clock->runPending();
}

TEST(NetworkAvailabilityMonitorTest, WithoutAPathSourceStaysAvailable)
{
    auto clock = VirtualClock::create();
    NetworkAvailabilityMonitor monitor(nullptr, *clock);
    clock->advance(60);
    EXPECT_TRUE(monitor.available());
}

} // namespace
