#include "update/SoftwareUpdateManager.h"

#include <gtest/gtest.h>

namespace {

TEST(SoftwareUpdateRules, VersionDecisions)
{
    struct Case {
        const char* current;
        const char* latest;
        bool update;
    };
    const Case cases[] = {
        {"1.2.2", "1.2.3", true}, {"1.2.9", "1.2.10", true}, {"2.0", "1.9.9", false},   {"1.2.3", "1.2.3", false},
        {"dev", "1.0.0", true},   {"1.2", "1.2.0", false},   {"v1.2.3", "1.2.4", true}, {"1.2.3 beta", "1.2.3", false},
        {"0", "0.0.1", true},     {"1.10", "1.9", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SoftwareUpdateManager::compareVersions(c.latest, c.current) == 1, c.update)
            << c.current << " -> " << c.latest;
    EXPECT_EQ(SoftwareUpdateManager::compareVersions("1.2.10", "1.2.9"), 1);
    EXPECT_EQ(SoftwareUpdateManager::compareVersions("1.2.2", "1.2.10"), -1);
    EXPECT_EQ(SoftwareUpdateManager::compareVersions("1.0", "1"), 0);
}

TEST(SoftwareUpdateRules, VersionParts)
{
    const std::pair<const char*, QList<qint64>> cases[] = {
        {"1.2.10", {1, 2, 10}},
        {" vV1.2V ", {1, 2}},
        {"1..2-rc3", {1, 2, 3}},
        {"dev", {}},
        {"", {}},
        {"99999999999999999999.1", {0, 1}}, // does not fit: counts as 0
        {"build 7 (2026)", {7, 2026}},
    };
    for (const auto& [text, parts] : cases)
        EXPECT_EQ(SoftwareUpdateManager::versionParts(text), parts) << text;
}

TEST(SoftwareUpdateRules, SizeText)
{
    const std::pair<qint64, const char*> cases[] = {
        {1, "1 KB"},    {500, "1 KB"},        {1023, "1 KB"},      {1024, "1 KB"},      {2047, "1 KB"},
        {2048, "2 KB"}, {1048575, "1023 KB"}, {1048576, "1.0 MB"}, {1572864, "1.5 MB"}, {52428800, "50.0 MB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(SoftwareUpdateManager::fileSize(bytes), QString::fromUtf8(text)) << bytes;
}

TEST(SoftwareUpdateRules, DownloadURLIsResolvedAgainstTheBackend)
{
    const QUrl base(QStringLiteral("https://api.example.com/base/"));
    const std::pair<const char*, const char*> cases[] = {
        {"/downloads/Voxbee-1.3.zip", "https://api.example.com/downloads/Voxbee-1.3.zip"},
        {"downloads/Voxbee-1.3.zip", "https://api.example.com/base/downloads/Voxbee-1.3.zip"},
        {"https://cdn.example.com/v.zip", "https://cdn.example.com/v.zip"},
        {"file:///etc/passwd", nullptr},
        {"http://[bad", nullptr},
        {"  ", nullptr},
    };
    for (const auto& [path, expected] : cases) {
        const auto url = SoftwareUpdateManager::resolveDownloadURL(QString::fromUtf8(path), base);
        if (!expected) {
            EXPECT_FALSE(url) << path;
        } else {
            ASSERT_TRUE(url) << path;
            EXPECT_EQ(url->toString(), QString::fromUtf8(expected));
        }
    }
}

TEST(SoftwareUpdateRules, UpdateRecordDecoding)
{
    const auto full = AppUpdateInfo::decode(
        R"({"version":"1.3.0","downloadPath":"/d.zip","sha256":"AB","bytes":2048,"builtAt":"2026-01-01","extra":1})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->bytes, 2048);
    EXPECT_EQ(full->builtAt, QStringLiteral("2026-01-01"));
    EXPECT_TRUE(full->isUsable());

    const char* unusable[] = {
        R"({"version":"","downloadPath":"/d.zip","sha256":"ab","bytes":1})",
        R"({"version":"1.3","downloadPath":"","sha256":"ab","bytes":1})",
        R"({"version":"1.3","downloadPath":"/d.zip","sha256":"ab","bytes":0})",
    };
    for (const char* body : unusable) {
        const auto info = AppUpdateInfo::decode(body);
        ASSERT_TRUE(info) << body;
        EXPECT_FALSE(info->isUsable()) << body;
    }
    const char* undecodable[] = {
        "not json",
        "[]",
        R"({"version":"1.3","downloadPath":"/d.zip","bytes":1})",
        R"({"version":"1.3","downloadPath":"/d.zip","sha256":"ab","bytes":"12"})",
        R"({"version":"1.3","downloadPath":"/d.zip","sha256":"ab","bytes":1.5})",
        R"({"version":1.3,"downloadPath":"/d.zip","sha256":"ab","bytes":1})",
    };
    for (const char* body : undecodable)
        EXPECT_FALSE(AppUpdateInfo::decode(body)) << body;
    EXPECT_TRUE(AppUpdateInfo::decode(R"({"version":"1","downloadPath":"/d","sha256":"","bytes":1,"builtAt":null})"));
}

} // namespace
