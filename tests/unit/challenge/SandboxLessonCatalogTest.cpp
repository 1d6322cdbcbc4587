#include "challenge/SandboxLessonCatalog.h"
#include "challenge/SandboxManager.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(SandboxLessonCatalog, unitsAndLessonsInOrder)
{
    const auto& units = SandboxLessonCatalog::allUnits();
    ASSERT_EQ(units.size(), 7);
    const QList<int> sizes = {7, 4, 5, 5, 5, 5, 5};
    QList<int> expectedIDs;
    for (int u = 0; u < 7; ++u) {
        EXPECT_EQ(units[u].id, u + 1);
        ASSERT_EQ(units[u].lessons.size(), sizes[u]);
        for (int l = 0; l < sizes[u]; ++l) {
            EXPECT_EQ(units[u].lessons[l].number, l + 1);
            expectedIDs.append((u + 1) * 100 + l + 1);
        }
    }
    QList<int> ids;
    for (const Lesson& lesson : SandboxLessonCatalog::allLessons())
        ids.append(lesson.id);
    EXPECT_EQ(ids, expectedIDs);
    const QStringList folders = SandboxLessonCatalog::folderNames();
    EXPECT_EQ(QSet<QString>(folders.begin(), folders.end()).size(), 36);
    // Units 1 and 2 share one running count.
    EXPECT_EQ(SandboxLessonCatalog::lesson(201)->folderName, "第07课 整屏截图");
    EXPECT_EQ(SandboxLessonCatalog::lesson(204)->folderName, "第10课 屏幕录制");
    EXPECT_EQ(SandboxLessonCatalog::lesson(305)->folderName, "单元3小测 选择与整理");
}

TEST(SandboxLessonCatalog, lessonKindsKeepTheirPromises)
{
    for (const Lesson& lesson : SandboxLessonCatalog::allLessons()) {
        SCOPED_TRACE(lesson.id);
        if (lesson.isManual()) {
            EXPECT_TRUE(lesson.checks.isEmpty());
            EXPECT_EQ(lesson.observation, LessonObservation::lessonFolder);
            if (lesson.unitID() == 4) {
                EXPECT_TRUE(lesson.applicabilityNote.has_value());
            } else {
                EXPECT_EQ(lesson.workspace, LessonWorkspace::lessonFolder());
                EXPECT_FALSE(lesson.applicabilityNote.has_value());
            }
        } else {
            EXPECT_FALSE(lesson.checks.isEmpty());
            EXPECT_EQ(lesson.workspace, LessonWorkspace::lessonFolder());
        }
        // Challenge mode shows the goal; it must not carry the way or the keys.
        EXPECT_FALSE(lesson.goal.contains(lesson.shortcut));
        EXPECT_FALSE(lesson.goal.contains(QStringLiteral("Command")));
        EXPECT_FALSE(lesson.spokenGoal.contains(QStringLiteral("「")));
        EXPECT_FALSE(lesson.spokenSteps.contains(QStringLiteral(" + ")));
    }
}

std::map<QString, QByteArray> tree(const QString& root)
{
    std::map<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (QFileInfo(path).isDir()) {
            entries[relative + "/"] = {};
        } else {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            entries[relative] = f.readAll();
        }
    }
    return entries;
}

struct MaterialCase {
    int lessonID;
    std::map<QString, QByteArray> expected;
};

TEST(SandboxLessonCatalog, setupLaysOutExactlyTheMaterial)
{
    const QList<MaterialCase> cases = {
        {101, {{"素材/", {}}, {"完成区/", {}}, {"素材/报告.txt", "这是本月的项目报告。\n"}}},
        {103, {}},
        {201, {}},
        {302,
         {{"素材/", {}},
          {"完成区/", {}},
          {"素材/01.txt", "第 1 个文件。\n"},
          {"素材/02.txt", "第 2 个文件。\n"},
          {"素材/03.txt", "第 3 个文件。\n"},
          {"素材/04.txt", "第 4 个文件。\n"}}},
        {402,
         {{"窗口 A/", {}},
          {"窗口 B/", {}},
          {"窗口 A/说明.txt", "这是窗口 A。\n"},
          {"窗口 B/说明.txt", "这是窗口 B。\n"}}},
        {505, {{"编辑练习.txt", "待替换\n保留行\n待删除\n"}}},
        {601, {}},
    };
    for (const MaterialCase& c : cases) {
        SCOPED_TRACE(c.lessonID);
        QTemporaryDir folder;
        const Lesson& lesson = *SandboxLessonCatalog::lesson(c.lessonID);
        EXPECT_FALSE(lesson.setup(folder.path()));
        EXPECT_EQ(tree(folder.path()), c.expected);
    }
}

// The path differs from machine to machine; it must be the real one.
TEST(SandboxLessonCatalog, targetPathHoldsTheRealLocation)
{
    QTemporaryDir folder;
    const QString lessonFolder = folder.filePath("单元6-03 前往文件夹");
    QDir().mkpath(lessonFolder);
    EXPECT_FALSE(SandboxLessonCatalog::lesson(603)->setup(lessonFolder));
    QFile file(lessonFolder + "/目标路径.txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(file.readAll());
    EXPECT_EQ(content, lessonFolder + "/目标区\n");
    EXPECT_TRUE(QFileInfo(content.trimmed()).isDir());
}

TEST(SandboxLessonCatalog, failingSetupReportsAndKeepsWhatWasMade)
{
    QTemporaryDir folder;
    const Lesson& lesson = *SandboxLessonCatalog::lesson(101);
    // "完成区" cannot be made: a file with its name is in the way.
    QFile blocker(folder.filePath("完成区"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto error = lesson.setup(folder.path());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, MaterialError::Kind::createDirectory);
    EXPECT_TRUE(error->description().contains("完成区"));
    EXPECT_TRUE(QFileInfo(folder.filePath("素材")).isDir());
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("素材/报告.txt")));
}

TEST(SandboxLessonCatalog, unwritableFolderStopsTheFirstFileWrite)
{
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    const Lesson& lesson = *SandboxLessonCatalog::lesson(101);
    QTemporaryDir other;
    QDir().mkpath(other.filePath("素材"));
    QDir().mkpath(other.filePath("完成区"));
    ASSERT_EQ(::chmod(QFile::encodeName(other.filePath("素材")).constData(), 0555), 0);
    const auto writeError = lesson.setup(other.path());
    ::chmod(QFile::encodeName(other.filePath("素材")).constData(), 0755);
    ASSERT_TRUE(writeError);
    EXPECT_EQ(writeError->kind, MaterialError::Kind::writeFile);
}

} // namespace
