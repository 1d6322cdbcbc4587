// The default-application lookup on real files in a private XDG tree, case
// by case; where xdg-utils is installed each answer is also checked against
// what `xdg-mime query default` says for the same tree.
#include "platform/linux/XdgDefaultApplications.h"
#include "support/TestEnvironment.h"
#include "support/TestHelpers.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

#include <gtest/gtest.h>

#include <map>

namespace {

QByteArray app(const QByteArray& exec, const QByteArray& extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=App\nExec=" + exec + " %F\n" + extra;
}

const QByteArray kInstalled = app("/bin/sh");
const QByteArray kMissing = app("/no/such/program");

struct Case {
    const char* name;
    std::map<QString, QByteArray> files; // relative to the tree's root
    QString mimeType;
    std::optional<QString> expected;
};

XdgDefaultApplications::Places placesUnder(const QString& root)
{
    XdgDefaultApplications::Places places;
    places.configHome = root + "/config";
    places.configDirs = {root + "/etc1", root + "/etc2"};
    places.dataHome = root + "/data";
    places.dataDirs = {root + "/share1", root + "/share2"};
    places.currentDesktops = {"X-Test"};
    return places;
}

std::optional<QString> askXdgMime(const XdgDefaultApplications::Places& places, const QString& mimeType)
{
    QProcessEnvironment env;
    env.insert("PATH", qEnvironmentVariable("PATH"));
    env.insert("HOME", TestEnvironment::home());
    env.insert("XDG_CONFIG_HOME", places.configHome);
    env.insert("XDG_CONFIG_DIRS", places.configDirs.join(':'));
    env.insert("XDG_DATA_HOME", places.dataHome);
    env.insert("XDG_DATA_DIRS", places.dataDirs.join(':'));
    env.insert("XDG_CURRENT_DESKTOP", places.currentDesktops.join(':'));
    QProcess query;
    query.setProcessEnvironment(env);
    query.start("xdg-mime", {"query", "default", mimeType});
    if (!query.waitForFinished(10000)) return QStringLiteral("(xdg-mime did not finish)");
    const QString out = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    if (out.isEmpty()) return std::nullopt;
    return out;
}

TEST(XdgDefaultApplicationsTest, AnswersAsXdgMimeDoes)
{
    const std::vector<Case> cases = {
        {"the user's list wins over the system's",
         {{"config/mimeapps.list", "[Default Applications]\ninode/directory=user-fm.desktop\n"},
          {"share1/applications/mimeapps.list", "[Default Applications]\ninode/directory=system-fm.desktop\n"},
          {"data/applications/user-fm.desktop", kInstalled},
          {"share1/applications/system-fm.desktop", kInstalled}},
         "inode/directory",
         "user-fm.desktop"},
        {"the current desktop's list first, then the plain one",
         {{"config/mimeapps.list", "[Default Applications]\ntext/plain=plain.desktop\n"},
          {"config/x-test-mimeapps.list", "[Default Applications]\ntext/plain=desktop.desktop\n"},
          {"share1/applications/plain.desktop", kInstalled},
          {"share1/applications/desktop.desktop", kInstalled}},
         "text/plain",
         "desktop.desktop"},
        {"only the default group counts",
         {{"config/mimeapps.list",
           "[Added Associations]\ntext/plain=added.desktop\n[Default Applications]\ntext/html=web.desktop\n"},
          {"etc2/mimeapps.list", "[Default Applications]\ntext/plain=from-etc.desktop;\n"},
          {"share1/applications/added.desktop", kInstalled},
          {"share1/applications/from-etc.desktop", kInstalled}},
         "text/plain",
         "from-etc.desktop"},
        {"a missing program passes the choice to the next list, not to the next entry",
         {{"config/mimeapps.list", "[Default Applications]\ntext/plain=gone.desktop;second.desktop;\n"},
          {"data/applications/mimeapps.list", "[Default Applications]\ntext/plain=third.desktop\n"},
          {"share1/applications/gone.desktop", kMissing},
          {"share1/applications/second.desktop", kInstalled},
          {"share1/applications/third.desktop", kInstalled}},
         "text/plain",
         "third.desktop"},
        {"an id with a vendor prefix found in the vendor's folder",
         {{"config/mimeapps.list", "[Default Applications]\ninode/directory=acme-files.desktop\n"},
          {"share2/applications/acme/files.desktop", kInstalled}},
         "inode/directory",
         "acme-files.desktop"},
        {"defaults.list before mimeinfo.cache, without checking the program",
         {{"data/applications/mimeinfo.cache", "[MIME Cache]\ntext/plain=cached.desktop;\n"},
          {"data/applications/defaults.list", "[Default Applications]\ntext/plain=listed.desktop;other.desktop\n"}},
         "text/plain",
         "listed.desktop"},
        {"the system's mimeinfo.cache",
         {{"share2/applications/mimeinfo.cache",
           "[MIME Cache]\ntext/html=web.desktop;\ninode/directory=cached-fm.desktop;other.desktop;\n"}},
         "inode/directory",
         "cached-fm.desktop"},
        {"otherwise the installed entry with the highest preference, subfolders included",
         {{"share1/applications/aaa.desktop", app("/bin/sh", "MimeType=text/plain;\n")},
          {"share1/applications/nested/bbb.desktop",
           app("/bin/sh", "MimeType=text/html;text/plain;\nInitialPreference=5\n")},
          {"share2/applications/ccc.desktop", app("/bin/sh", "MimeType=text/plain;\nInitialPreference=3\n")},
          {"share2/applications/ddd.desktop", app("/bin/sh", "MimeType=text/html;\nInitialPreference=9\n")}},
         "text/plain",
         "bbb.desktop"},
        {"nothing anywhere",
         {{"config/mimeapps.list", "[Default Applications]\ntext/html=web.desktop\n"}},
         "inode/directory",
         std::nullopt},
    };
    const bool haveXdgMime = !QStandardPaths::findExecutable("xdg-mime").isEmpty();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString root = TestEnvironment::home() + "/xdg-" + QUuid::createUuid().toString(QUuid::Id128);
        for (const auto& [path, content] : c.files)
            ASSERT_TRUE(TestHelpers::writeFile(root + "/" + path, content));
        const auto places = placesUnder(root);
        EXPECT_EQ(XdgDefaultApplications(places).defaultFor(c.mimeType), c.expected);
        if (haveXdgMime) {
            EXPECT_EQ(askXdgMime(places, c.mimeType), c.expected) << "xdg-mime disagrees";
        }
    }
}

TEST(XdgDefaultApplicationsTest, PlacesFollowTheEnvironmentWithItsDefaults)
{
    QProcessEnvironment env;
    env.insert("HOME", "/home/u");
    env.insert("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    env.insert("XDG_DATA_DIRS", "/opt/share:/usr/share");
    const auto places = XdgDefaultApplications::Places::fromEnvironment(env);
    EXPECT_EQ(places.configHome, "/home/u/.config");
    EXPECT_EQ(places.configDirs, QStringList{"/etc/xdg"});
    EXPECT_EQ(places.dataHome, "/home/u/.local/share");
    EXPECT_EQ(places.dataDirs, (QStringList{"/opt/share", "/usr/share"}));
    EXPECT_EQ(places.currentDesktops, (QStringList{"ubuntu", "GNOME"}));

    env.insert("XDG_CONFIG_HOME", "/cfg");
    env.remove("XDG_DATA_DIRS");
    const auto set = XdgDefaultApplications::Places::fromEnvironment(env);
    EXPECT_EQ(set.configHome, "/cfg");
    EXPECT_EQ(set.dataDirs, (QStringList{"/usr/local/share/", "/usr/share/"}));
}

} // namespace
