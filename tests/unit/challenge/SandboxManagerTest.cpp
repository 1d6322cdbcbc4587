#include "challenge/SandboxManager.h"
#include "challenge/SandboxLessonCatalog.h"
#include "platform/testing/FakeDesktopAutomation.h"
#include "platform/testing/FakePaths.h"
#include "platform/testing/MemorySettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

const Lesson& lesson(int id)
{
    return *SandboxLessonCatalog::lesson(id);
}

class SandboxManagerTest : public ::testing::Test {
protected:
    SandboxManager make(std::optional<QString> root = std::nullopt)
    {
        return SandboxManager(automation, settings, paths, root);
    }
    QString desktopRoot() const { return paths->desktop() + "/Mac快捷键闯关"; }

    QTemporaryDir home;
    std::shared_ptr<FakePaths> paths = std::make_shared<FakePaths>(home.path());
    std::shared_ptr<MemorySettings> settings = std::make_shared<MemorySettings>();
    std::shared_ptr<FakeDesktopAutomation> automation =
        std::make_shared<FakeDesktopAutomation>(home.path() + "/.local/share/Trash/files");
};

TEST_F(SandboxManagerTest, rootIsChosenOnceAndRemembered)
{
    {
        SandboxManager sandbox = make();
        ASSERT_TRUE(sandbox.isAvailable());
        EXPECT_FALSE(sandbox.usesCustomRoot());
        EXPECT_EQ(*sandbox.rootURL(), desktopRoot());
        EXPECT_TRUE(QFileInfo(desktopRoot()).isDir());
        EXPECT_EQ(settings->string("challengeSandboxRootPath"), desktopRoot());
    }
    // A stored root that was deleted in the meantime is made again.
    const QString elsewhere = home.path() + "/别处/闯关";
    settings->setString("challengeSandboxRootPath", elsewhere);
    EXPECT_EQ(make().rootURL(), elsewhere);
    EXPECT_TRUE(QFileInfo(elsewhere).isDir());
}

TEST_F(SandboxManagerTest, storedFileAndBlockedDesktopFallBackToDocuments)
{
    const QString file = home.path() + "/一个文件";
    write(file, "x");
    settings->setString("challengeSandboxRootPath", file);
    // The Desktop candidate is taken by a file too.
    write(desktopRoot(), "not a folder");
    SandboxManager sandbox = make();
    EXPECT_EQ(sandbox.rootURL(), paths->documents() + "/Mac快捷键闯关");
    EXPECT_EQ(settings->string("challengeSandboxRootPath"), paths->documents() + "/Mac快捷键闯关");
    EXPECT_EQ(read(file), "x");
}

TEST_F(SandboxManagerTest, noCandidateMeansNoRoot)
{
    write(desktopRoot(), "x");
    write(paths->documents() + "/Mac快捷键闯关", "x");
    SandboxManager sandbox = make();
    EXPECT_FALSE(sandbox.isAvailable());
    EXPECT_FALSE(sandbox.prepare(lesson(101), true));
    EXPECT_TRUE(sandbox.existingLessonFolderURLs().isEmpty());
    EXPECT_FALSE(sandbox.clearAll());
    EXPECT_EQ(sandbox.trashLessonFolder(lesson(101)), 0);
}

TEST_F(SandboxManagerTest, instructionsFileForEachMode)
{
    SandboxManager sandbox = make();
    const auto folder = sandbox.prepare(lesson(403), true);
    ASSERT_TRUE(folder);
    const QString learning = QString::fromUtf8(read(*folder + "/这一课要做什么.txt"));
    EXPECT_EQ(
        learning,
        "第 3 课：关闭窗口还是退出 App\n\n"
        "先关闭文本编辑里的一个窗口，再完全退出文本编辑。\n"
        "\n做法：课程会打开两份文稿；在「窗口练习 A」里按 Command + W，确认「窗口练习 B」还在；再看 Dock，最后按 "
        "Command + Q 完全退出文本编辑。\n"
        "\n"
        "\n判定说明：本课涉及窗口、App 或系统界面，App "
        "无法可靠判断你是否完成。请照着步骤练一遍，确认后点「完成本课」。\n"
        "\n"
        "\n适用范围：关闭窗口不等于退出 App；关闭最后一个窗口后的行为因 App 而异，可以用 Dock 图标或 App 切换器判断。\n"
        "\n不会做就点闯关窗口里的「帮助」，或者点「问助手」。\n");

    const auto again = sandbox.prepare(lesson(101), false);
    EXPECT_EQ(read(*again + "/这一课要做什么.txt"),
              QString("第 1 课：复制文件\n\n把「素材」里的报告复制一份到「完成区」，原文件保留。\n\n\n"
                      "\n不会做就点闯关窗口里的「帮助」，或者点「问助手」。\n")
                  .toUtf8());
    const QString desktopLesson = SandboxManager::instructionsText(lesson(204), false);
    EXPECT_TRUE(desktopLesson.contains("\n判定说明：本课只检查桌面是否新增了录屏文件"));
    EXPECT_FALSE(desktopLesson.contains("做法"));
}

TEST_F(SandboxManagerTest, restartGivesFreshMaterialAndOtherLessonsAreRemoved)
{
    SandboxManager sandbox = make();
    const auto first = sandbox.prepare(lesson(505), true);
    ASSERT_TRUE(first);
    write(*first + "/编辑练习.txt", "改过了");
    write(*first + "/多出来的.txt", "x");
    const auto second = sandbox.prepare(lesson(505), true);
    EXPECT_EQ(read(*second + "/编辑练习.txt"), "待替换\n保留行\n待删除\n");
    EXPECT_FALSE(QFileInfo::exists(*second + "/多出来的.txt"));

    ASSERT_TRUE(sandbox.prepare(lesson(101), true));
    write(desktopRoot() + "/我的东西/笔记.txt", "mine");
    write(desktopRoot() + "/第01课 复制文件 副本/a.txt", "mine");
    sandbox.removeLessonFolders(&lesson(101));
    QStringList left = QDir(desktopRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{"我的东西", "第01课 复制文件", "第01课 复制文件 副本"}));
    // Removed directly, not put in the Trash.
    EXPECT_TRUE(automation->trashed.isEmpty());
    EXPECT_EQ(sandbox.existingLessonFolderURLs(), QStringList{desktopRoot() + "/第01课 复制文件"});
}

// A link named like a lesson folder goes; what it points at stays.
TEST_F(SandboxManagerTest, removingALinkedLessonFolderKeepsTheLinkedFiles)
{
    SandboxManager sandbox = make();
    const QString mine = home.path() + "/我的资料";
    write(mine + "/重要.txt", "keep");
    ASSERT_TRUE(QFile::link(mine, desktopRoot() + "/第02课 移动文件"));
    ASSERT_TRUE(QFile::link(mine, desktopRoot() + "/第03课 新建文件夹"));
    sandbox.removeLessonFolders(nullptr);
    EXPECT_FALSE(QFileInfo(desktopRoot() + "/第02课 移动文件").isSymLink());
    ASSERT_TRUE(sandbox.prepare(lesson(103), true));
    EXPECT_TRUE(QFileInfo(desktopRoot() + "/第03课 新建文件夹").isDir());
    EXPECT_FALSE(QFileInfo(desktopRoot() + "/第03课 新建文件夹").isSymLink());
    EXPECT_EQ(read(mine + "/重要.txt"), "keep");
}

TEST_F(SandboxManagerTest, observedFolderPerLessonKind)
{
    SandboxManager onDesktop = make();
    const QString folder = desktopRoot() + "/第07课 整屏截图";
    EXPECT_EQ(onDesktop.observationURL(lesson(101), "/x/y"), "/x/y");
    EXPECT_EQ(onDesktop.observationURL(lesson(201), folder), paths->desktop());
    EXPECT_EQ(onDesktop.observationURL(lesson(204), folder), paths->desktop());

    const QString custom = home.path() + "/自定义根";
    SandboxManager given = make(custom);
    EXPECT_TRUE(given.usesCustomRoot());
    EXPECT_EQ(given.observationURL(lesson(202), custom + "/第08课 区域截图"), custom);

    // No Desktop known: the root is watched.
    class NoDesktop : public FakePaths {
    public:
        using FakePaths::FakePaths;
        QString desktop() const override { return {}; }
    };
    SandboxManager noDesktop(automation, settings, std::make_shared<NoDesktop>(home.path()));
    ASSERT_TRUE(noDesktop.isAvailable());
    EXPECT_EQ(noDesktop.observationURL(lesson(201), *noDesktop.rootURL() + "/第07课 整屏截图"), *noDesktop.rootURL());
}

TEST_F(SandboxManagerTest, workspaceOpensWindowsAndDocumentsAndTracksThem)
{
    SandboxManager sandbox = make();
    const auto folder = sandbox.prepare(lesson(405), true);
    ASSERT_TRUE(sandbox.openWorkspace(lesson(405), *folder));
    EXPECT_EQ(automation->openWindows.size(), 2);
    EXPECT_EQ(automation->openWindows.values(), (QStringList{*folder + "/窗口 A", *folder + "/窗口 B"}));
    EXPECT_EQ(automation->openDocuments, (QStringList{*folder + "/窗口练习 A.txt", *folder + "/窗口练习 B.txt"}));
    EXPECT_EQ(sandbox.trackedFinderWindowIDs().size(), 2);
    EXPECT_FALSE(sandbox.finderWindowID());

    sandbox.closeTrackedFinderWindows();
    sandbox.closeTrackedTextDocuments();
    EXPECT_TRUE(automation->openWindows.isEmpty());
    EXPECT_TRUE(automation->openDocuments.isEmpty());
    EXPECT_EQ(automation->closedDocuments.size(), 2);
    EXPECT_TRUE(sandbox.trackedFinderWindowIDs().isEmpty());
    EXPECT_TRUE(sandbox.trackedTextDocumentPaths().isEmpty());
}

TEST_F(SandboxManagerTest, lessonFolderWindowIsReusedAndFallsBack)
{
    SandboxManager sandbox = make();
    const auto a = sandbox.prepare(lesson(101), true);
    ASSERT_TRUE(sandbox.openWorkspace(lesson(101), *a));
    const auto id = sandbox.finderWindowID();
    ASSERT_TRUE(id);
    const auto b = sandbox.prepare(lesson(102), true);
    ASSERT_TRUE(sandbox.openWorkspace(lesson(102), *b));
    EXPECT_EQ(sandbox.finderWindowID(), id);
    EXPECT_EQ(automation->openWindows.value(*id), *b);
    EXPECT_EQ(automation->openWindows.size(), 1);

    automation->failReveal = true;
    EXPECT_TRUE(sandbox.openWorkspace(lesson(102), *b));
    EXPECT_EQ(automation->defaultHandlerFolders, QStringList{*b});
    automation->failDefaultHandler = true;
    EXPECT_FALSE(sandbox.openWorkspace(lesson(102), *b));
}

TEST_F(SandboxManagerTest, missingEditorOrDocumentFailsTheWorkspace)
{
    SandboxManager sandbox = make();
    const auto folder = sandbox.prepare(lesson(401), true);
    automation->textEditorInstalled = false;
    EXPECT_FALSE(sandbox.openWorkspace(lesson(401), *folder));
    automation->textEditorInstalled = true;
    QFile::remove(*folder + "/切换练习.txt");
    EXPECT_FALSE(sandbox.openWorkspace(lesson(401), *folder));
    EXPECT_TRUE(automation->openDocuments.isEmpty());
    const auto fresh = sandbox.prepare(lesson(401), true);
    automation->failOpenDocument = true;
    EXPECT_FALSE(sandbox.openWorkspace(lesson(401), *fresh));
}

TEST_F(SandboxManagerTest, documentsAreClosedUnderTheirLinkFreePathToo)
{
    const QString real = home.path() + "/真实位置";
    QDir().mkpath(real);
    const QString linked = home.path() + "/链接位置";
    ASSERT_TRUE(QFile::link(real, linked));
    SandboxManager sandbox = make(linked);
    const auto folder = sandbox.prepare(lesson(404), true);
    ASSERT_TRUE(sandbox.openWorkspace(lesson(404), *folder));
    sandbox.closeTrackedTextDocuments();
    QStringList expected = {linked + "/单元4-04 调度中心/窗口练习 A.txt", linked + "/单元4-04 调度中心/窗口练习 B.txt",
                            real + "/单元4-04 调度中心/窗口练习 A.txt", real + "/单元4-04 调度中心/窗口练习 B.txt"};
    expected.sort();
    EXPECT_EQ(automation->closeDocumentRequests, expected);
}

TEST_F(SandboxManagerTest, trashingOneLessonAndClearingEverything)
{
    SandboxManager sandbox = make();
    ASSERT_TRUE(sandbox.prepare(lesson(101), true));
    EXPECT_EQ(sandbox.trashLessonFolder(lesson(102)), 0);
    EXPECT_EQ(sandbox.trashLessonFolder(lesson(101)), 1);
    EXPECT_FALSE(QFileInfo::exists(desktopRoot() + "/第01课 复制文件"));
    EXPECT_EQ(automation->trashed, QStringList{desktopRoot() + "/第01课 复制文件"});

    ASSERT_TRUE(sandbox.prepare(lesson(102), true));
    write(desktopRoot() + "/学员的文件.txt", "x");
    automation->trashRefuses.insert(desktopRoot() + "/第02课 移动文件");
    EXPECT_EQ(sandbox.trashLessonFolder(lesson(102)), 0);

    // The Trash refuses the root as well: it is deleted instead and made anew.
    automation->trashRefuses.insert(desktopRoot());
    EXPECT_TRUE(sandbox.clearAll());
    EXPECT_TRUE(QFileInfo(desktopRoot()).isDir());
    EXPECT_TRUE(QDir(desktopRoot()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    automation->trashRefuses.clear();
    ASSERT_TRUE(sandbox.prepare(lesson(103), true));
    EXPECT_TRUE(sandbox.clearAll());
    EXPECT_EQ(automation->trashed.last(), desktopRoot());
    EXPECT_TRUE(QDir(desktopRoot()).isEmpty());
}

} // namespace
