#include "platform/BundleInfo.h"
#include "platform/NotificationCenter.h"
#include "platform/XdgDirectories.h"

#include "support/TestHelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

QProcessEnvironment envOf(std::initializer_list<std::pair<const char*, const char*>> vars)
{
    QProcessEnvironment env;
    for (const auto& [k, v] : vars)
        env.insert(QString::fromLatin1(k), QString::fromUtf8(v));
    return env;
}

TEST(XdgDirectoriesTest, FoldersFollowTheVariablesOrFallBackUnderHome)
{
    struct Case {
        QProcessEnvironment env;
        QString log;
        QString support;
    };
    const Case cases[] = {
        {envOf({{"HOME", "/home/li"}}), QStringLiteral("/home/li/.local/state/Voxbee"),
         QStringLiteral("/home/li/.local/share/local.qmr.voxbee")},
        {envOf({{"HOME", "/home/li"}, {"XDG_STATE_HOME", "/var/s"}, {"XDG_DATA_HOME", "/var/d/"}}),
         QStringLiteral("/var/s/Voxbee"), QStringLiteral("/var/d/local.qmr.voxbee")},
        // Empty or relative values are ignored, as the base-directory rules require.
        {envOf({{"HOME", "/home/li"}, {"XDG_STATE_HOME", ""}, {"XDG_DATA_HOME", "relative/path"}}),
         QStringLiteral("/home/li/.local/state/Voxbee"), QStringLiteral("/home/li/.local/share/local.qmr.voxbee")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XdgDirectories::logFolder(c.env), c.log);
        EXPECT_EQ(XdgDirectories::applicationSupport(c.env), c.support);
    }
}

TEST(BundleInfoTest, ReadsKeysFromInfoJsonBesideTheBinFolder)
{
    QTemporaryDir dir;
    const QString bundle = dir.filePath(QStringLiteral("Voxbee.app"));
    ASSERT_TRUE(TestHelpers::writeFile(bundle + QStringLiteral("/Info.json"),
                                       R"({"BackendBaseURL":"https://api.example.cn","CFBundleVersion":7})"));
    QDir().mkpath(bundle + QStringLiteral("/bin"));

    EXPECT_EQ(FileBundleInfo::locateFromExecutable(bundle + QStringLiteral("/bin")), QDir(bundle).canonicalPath());
    FileBundleInfo info(FileBundleInfo::locateFromExecutable(bundle + QStringLiteral("/bin")));
    EXPECT_TRUE(info.hasBundle());
    EXPECT_EQ(info.string(QStringLiteral("BackendBaseURL")), QStringLiteral("https://api.example.cn"));
    EXPECT_EQ(info.string(QStringLiteral("CFBundleVersion")), std::nullopt) << "a number is not a text value";
    EXPECT_EQ(info.string(QStringLiteral("Missing")), std::nullopt);
    EXPECT_EQ(info.resourcesPath(), QDir(bundle).canonicalPath() + QStringLiteral("/Resources"));
}

TEST(BundleInfoTest, BareBuildOrBrokenFileHasNoKeys)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("build/bin")));
    EXPECT_TRUE(FileBundleInfo::locateFromExecutable(dir.filePath(QStringLiteral("build/bin"))).isEmpty());
    EXPECT_FALSE(FileBundleInfo(QString()).hasBundle());

    ASSERT_TRUE(TestHelpers::writeFile(dir.filePath(QStringLiteral("B.app/Info.json")), "{not json"));
    FileBundleInfo broken(dir.filePath(QStringLiteral("B.app")));
    EXPECT_TRUE(broken.keys().isEmpty());
    EXPECT_EQ(broken.bundleIdentifier(), std::nullopt);
}

TEST(BundleInfoTest, InfoJsonThatIsNotASmallRegularFileGivesNoKeysWithoutBlocking)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        std::function<bool(const QString& info)> make;
    };
    const Case cases[] = {
        {"FIFO without a writer", [](const QString& info) { return ::mkfifo(QFile::encodeName(info), 0644) == 0; }},
        {"link to an endless device", [](const QString& info) { return QFile::link("/dev/zero", info); }},
        {"folder", [](const QString& info) { return QDir().mkpath(info); }},
        {"oversized file",
         [](const QString& info) {
             const QByteArray padding(FileBundleInfo::maximumInfoSize, ' ');
             return TestHelpers::writeFile(info, R"({"CFBundleIdentifier":"local.qmr.voxbee"})" + padding);
         }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bundle = dir.filePath(QStringLiteral("B%1.app").arg(index++));
        QDir().mkpath(bundle);
        const QString info = bundle + QStringLiteral("/Info.json");
        ASSERT_TRUE(c.make(info));
        auto reading = std::async(std::launch::async, [bundle] { return FileBundleInfo(bundle).keys(); });
        if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Lets a reader stuck on the FIFO go before failing.
            const int writer = ::open(QFile::encodeName(info).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            FAIL() << "reading Info.json blocked";
        }
        EXPECT_TRUE(reading.get().isEmpty());
    }
}

TEST(NotificationCenterTest, ObserversRunInOrderAndCanRemoveThemselves)
{
    NotificationCenter center;
    std::vector<int> calls;
    NotificationCenter::Token second = 0;
    center.addObserver(QStringLiteral("windowPinPreferenceChanged"), [&] { calls.push_back(1); });
    second = center.addObserver(QStringLiteral("windowPinPreferenceChanged"), [&] {
        calls.push_back(2);
        center.removeObserver(second);
    });
    center.addObserver(QStringLiteral("other"), [&] { calls.push_back(99); });
    center.post(QStringLiteral("windowPinPreferenceChanged"));
    center.post(QStringLiteral("windowPinPreferenceChanged"));
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1}));
}

} // namespace
