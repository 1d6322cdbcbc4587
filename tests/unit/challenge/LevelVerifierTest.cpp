// Lessons laid out for real in a temporary home, acted on the way a learner
// would (or almost would), and judged tick by tick.
#include "challenge/LevelVerifier.h"
#include "challenge/SandboxLessonCatalog.h"
#include "challenge/SandboxManager.h"
#include "platform/testing/FakeDesktopAutomation.h"
#include "platform/testing/FakePaths.h"
#include "platform/testing/MemorySettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Places {
    QString lesson;  // the lesson folder
    QString desktop; // the user's Desktop
    QString at(const QString& relative) const { return lesson + QLatin1Char('/') + relative; }
    QString onDesktop(const QString& relative) const { return desktop + QLatin1Char('/') + relative; }
};

using Action = std::function<void(const Places&)>;

// One evaluation: what the learner did since the last tick, and whether the
// lesson passes at this tick.
struct Tick {
    Action action;
    bool passes;
};

struct VerificationCase {
    const char* name;
    int lessonID;
    QList<Tick> ticks;
};

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Action copy(QString from, QString to)
{
    return [=](const Places& p) { ASSERT_TRUE(QFile::copy(p.at(from), p.at(to))); };
}
Action move(QString from, QString to)
{
    return [=](const Places& p) { ASSERT_TRUE(QDir().rename(p.at(from), p.at(to))); };
}
Action remove(QString path)
{
    return [=](const Places& p) { ASSERT_TRUE(QFile::remove(p.at(path))); };
}
Action makeFolder(QString path)
{
    return [=](const Places& p) { ASSERT_TRUE(QDir().mkpath(p.at(path))); };
}
Action makeFile(QString path, QByteArray content = {})
{
    return [=](const Places& p) { write(p.at(path), content); };
}
Action desktopFile(QString name)
{
    return [=](const Places& p) { write(p.onDesktop(name), "x"); };
}
Action nothing()
{
    return [](const Places&) {};
}
Action both(Action a, Action b)
{
    return [=](const Places& p) {
        a(p);
        b(p);
    };
}

void PrintTo(const VerificationCase& c, std::ostream* os)
{
    *os << c.name;
}

const QString kEdit = QStringLiteral("编辑练习.txt");

class LevelVerifierTable : public ::testing::TestWithParam<VerificationCase> {};

TEST_P(LevelVerifierTable, judgesEachTick)
{
    const VerificationCase& c = GetParam();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    auto paths = std::make_shared<FakePaths>(home.path());
    QDir().mkpath(paths->desktop());
    SandboxManager sandbox(std::make_shared<FakeDesktopAutomation>(), std::make_shared<MemorySettings>(), paths);
    ASSERT_TRUE(sandbox.isAvailable());

    const Lesson* lesson = SandboxLessonCatalog::lesson(c.lessonID);
    ASSERT_NE(lesson, nullptr);
    const auto folder = sandbox.prepare(*lesson, true);
    ASSERT_TRUE(folder);
    const QString observed = sandbox.observationURL(*lesson, *folder);
    const FolderSnapshot baseline = FolderSnapshot::capture(observed);
    LevelVerifier verifier;
    verifier.start(*lesson);
    EXPECT_FALSE(verifier.evaluate(*lesson, observed, baseline)) << "passes before anything was done";

    const Places places{*folder, paths->desktop()};
    for (int i = 0; i < c.ticks.size(); ++i) {
        c.ticks[i].action(places);
        EXPECT_EQ(verifier.evaluate(*lesson, observed, baseline), c.ticks[i].passes) << "tick " << i + 1;
    }
}

const QList<VerificationCase>& cases()
{
    static const QList<VerificationCase> all = {
        {"copyReportPasses101", 101, {{copy("素材/报告.txt", "完成区/报告.txt"), true}}},
        {"moveReportFails101", 101, {{move("素材/报告.txt", "完成区/报告.txt"), false}}},
        {"copyListFails102", 102, {{copy("素材/清单.txt", "完成区/清单.txt"), false}, {nothing(), false}}},
        {"moveListPasses102", 102, {{move("素材/清单.txt", "完成区/清单.txt"), true}}},
        {"anyNewFolderPasses103", 103, {{makeFolder("随便起的名字"), true}}},
        {"newFileFails103", 103, {{makeFile("新建文本.txt"), false}}},
        {"hiddenFolderFails103", 103, {{makeFolder(".隐藏文件夹"), false}}},
        {"newFolderWithContentPasses103", 103, {{makeFile("外层/x.txt"), true}}},
        {"wrongNameFails104", 104, {{move("草稿.txt", "正式稿 2.txt"), false}}},
        {"copyUnderNewNameFails104", 104, {{copy("草稿.txt", "正式稿.txt"), false}}},
        {"caseMatters104", 104, {{move("草稿.txt", "正式稿.TXT"), false}}},
        {"renamePasses104", 104, {{move("草稿.txt", "正式稿.txt"), true}}},
        {"trashPasses105", 105, {{remove("旧照片.txt"), true}}},
        {"missingThenBackPasses106", 106, {{remove("撤销练习.txt"), false}, {makeFile("撤销练习.txt"), true}}},
        {"goneAndBackBetweenTicksFails106",
         106,
         {{both(remove("撤销练习.txt"), makeFile("撤销练习.txt")), false}, {nothing(), false}}},
        {"stillMissingFails106", 106, {{remove("撤销练习.txt"), false}, {nothing(), false}}},
        {"partialQuizFails107",
         107,
         {{both(copy("素材/报告.txt", "完成区/报告.txt"), move("素材/清单.txt", "归档区/清单.txt")), false},
          {makeFile("待办"), false}}},
        {"wholeQuizPasses107",
         107,
         {{both(copy("素材/报告.txt", "完成区/报告.txt"), move("素材/清单.txt", "归档区/清单.txt")), false},
          {makeFolder("待办"), true}}},
        {"upperCasePngPasses201", 201, {{desktopFile("截屏 2026-01-01.PNG"), true}}},
        {"gifFails201", 201, {{desktopFile("动图.gif"), false}}},
        {"pdfFails202", 202, {{desktopFile("扫描.pdf"), false}}},
        {"heicPasses203", 203, {{desktopFile("窗口.heic"), true}}},
        {"movieFails203", 203, {{desktopFile("录屏.mov"), false}}},
        {"movPasses204", 204, {{desktopFile("屏幕录制 2026-01-01.mov"), true}}},
        {"upperCaseMp4Passes204", 204, {{desktopFile("录屏.MP4"), true}}},
        {"pictureFails204", 204, {{desktopFile("截屏.png"), false}}},
        {"screenshotInSubfolderFails201", 201, {{desktopFile("截图/截屏.png"), false}}},
        {"hiddenScreenshotFails201", 201, {{desktopFile(".截屏.png"), false}}},
        {"folderNamedLikePictureFails201",
         201,
         {{[](const Places& p) { ASSERT_TRUE(QDir().mkpath(p.onDesktop("相册.png"))); }, false}}},
        {"nonAdjacentMovePasses301",
         301,
         {{move("素材/报告.txt", "归档区/报告.txt"), false}, {move("素材/清单.txt", "归档区/清单.txt"), true}}},
        {"movingThePhotoTooFails301",
         301,
         {{both(both(move("素材/报告.txt", "归档区/报告.txt"), move("素材/清单.txt", "归档区/清单.txt")),
                move("素材/照片.txt", "归档区/照片.txt")),
           false}}},
        {"rangeMovePasses302",
         302,
         {{both(move("素材/02.txt", "完成区/02.txt"), move("素材/03.txt", "完成区/03.txt")), true}}},
        {"allCopiedPasses303",
         303,
         {{both(copy("素材/甲.txt", "副本区/甲.txt"), copy("素材/乙.txt", "副本区/乙.txt")), false},
          {copy("素材/丙.txt", "副本区/丙.txt"), true}}},
        {"keepingDraftPasses305",
         305,
         {{both(move("素材/报告.txt", "完成区/报告.txt"), move("素材/清单.txt", "完成区/清单.txt")), true}}},
        {"savedPrefixPasses501",
         501,
         {{makeFile(kEdit, "请在下面这一行的开头输入「完成：」\n完成：原始内容\n"), true}}},
        {"invalidUtf8Fails501", 501, {{makeFile(kEdit, QByteArray("完成：原始内容\n") + "\xff\xfe"), false}}},
        {"deletedFileIsNotExcluding502", 502, {{remove(kEdit), false}}},
        {"deletedSentencePasses502", 502, {{makeFile(kEdit, "需要保留的句子。\n"), true}}},
        {"bothLinesDeletedFails502", 502, {{makeFile(kEdit, "\n"), false}}},
        {"firstLineReplacedPasses503", 503, {{makeFile(kEdit, "第一行：已完成\n第二行：保留\n"), true}}},
        {"secondLineLostFails503", 503, {{makeFile(kEdit, "第一行：已完成\n"), false}}},
        {"lineOnceFails504", 504, {{makeFile(kEdit, "复制这一行\n保留这一行\n\n"), false}}},
        {"lineTwicePasses504", 504, {{makeFile(kEdit, "复制这一行\n保留这一行\n复制这一行\n"), true}}},
        {"lineTwiceOnOneLinePasses504", 504, {{makeFile(kEdit, "复制这一行复制这一行\n保留这一行\n"), true}}},
        {"keptLineLostFails504", 504, {{makeFile(kEdit, "复制这一行\n复制这一行\n"), false}}},
        {"leftoverDeleteLineFails505", 505, {{makeFile(kEdit, "已替换\n保留行\n待删除\n"), false}}},
        {"tidiedPasses505", 505, {{makeFile(kEdit, "已替换\n保留行\n"), true}}},
        {"unsavedEditsDoNotCount505", 505, {{nothing(), false}}},
        {"folderWhereThePathPointsPasses603",
         603,
         {{[](const Places& p) {
               const QString target = QString::fromUtf8(read(p.at("目标路径.txt"))).trimmed();
               ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/已到达")));
           },
           true}}},
        {"folderInTheWrongPlaceFails603", 603, {{makeFolder("已到达"), false}}},
        {"fileInsteadOfFolderFails603", 603, {{makeFile("目标区/已到达"), false}}},
        {"emojiPasses604", 604, {{makeFile("表情练习.txt", "在这里插入一个笑脸表情：😀\n"), true}}},
        {"otherEmojiFails604", 604, {{makeFile("表情练习.txt", "在这里插入一个笑脸表情：🙂\n"), false}}},
    };
    return all;
}

INSTANTIATE_TEST_SUITE_P(Lessons, LevelVerifierTable, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<VerificationCase>& info) {
                             return std::string(info.param.name);
                         });

// A file that was on the Desktop before the lesson, made again, is not new.
TEST(LevelVerifier, pictureThatExistedBeforeIsNeverNew)
{
    QTemporaryDir desktop;
    write(desktop.filePath("旧截图.png"), "old");
    const Lesson& lesson = *SandboxLessonCatalog::lesson(201);
    const FolderSnapshot baseline = FolderSnapshot::capture(desktop.path());
    LevelVerifier verifier;
    verifier.start(lesson);
    ASSERT_TRUE(QFile::remove(desktop.filePath("旧截图.png")));
    EXPECT_FALSE(verifier.evaluate(lesson, desktop.path(), baseline));
    write(desktop.filePath("旧截图.png"), "new");
    EXPECT_FALSE(verifier.evaluate(lesson, desktop.path(), baseline));
}

TEST(LevelVerifier, startForgetsWhatWasSeenMissing)
{
    QTemporaryDir folder;
    const Lesson& lesson = *SandboxLessonCatalog::lesson(106);
    const FolderSnapshot baseline = FolderSnapshot::capture(folder.path());
    LevelVerifier verifier;
    verifier.start(lesson);
    EXPECT_FALSE(verifier.evaluate(lesson, folder.path(), baseline)); // seen missing
    verifier.start(lesson);
    write(folder.filePath("撤销练习.txt"), "back");
    EXPECT_FALSE(verifier.evaluate(lesson, folder.path(), baseline));
}

TEST(FolderSnapshot, namesOnlyTopLevelAndSkipsHidden)
{
    QTemporaryDir folder;
    write(folder.filePath("a.txt"), "");
    write(folder.filePath(".hidden.txt"), "");
    write(folder.filePath("sub/inner.txt"), "");
    QDir().mkpath(folder.filePath(".hiddenDir"));
    ASSERT_TRUE(QFile::link(folder.filePath("missing-target"), folder.filePath("dangling")));

    const FolderSnapshot snapshot = FolderSnapshot::capture(folder.path());
    EXPECT_EQ(snapshot.fileNames, (QSet<QString>{"a.txt", "dangling"}));
    EXPECT_EQ(snapshot.directoryNames, (QSet<QString>{"sub"}));

    const FolderSnapshot none = FolderSnapshot::capture(folder.filePath("nope"));
    EXPECT_TRUE(none.fileNames.isEmpty());
    EXPECT_TRUE(none.directoryNames.isEmpty());
}

// The check kinds no lesson uses still behave as described.
TEST(LevelVerifier, unusedCheckKinds)
{
    QTemporaryDir folder;
    QDir().mkpath(folder.filePath("box/onlyFolders"));
    LevelVerifier verifier;
    const FolderSnapshot baseline = FolderSnapshot::capture(folder.path());

    EXPECT_FALSE(verifier.passes(LevelCheck::newFileInDirectory("box"), folder.path(), baseline));
    EXPECT_FALSE(verifier.passes(LevelCheck::newFileInDirectory("nowhere"), folder.path(), baseline));
    write(folder.filePath("box/.hidden"), "");
    EXPECT_FALSE(verifier.passes(LevelCheck::newFileInDirectory("box"), folder.path(), baseline));
    write(folder.filePath("box/note.txt"), "");
    EXPECT_TRUE(verifier.passes(LevelCheck::newFileInDirectory("box"), folder.path(), baseline));

    EXPECT_FALSE(verifier.passes(LevelCheck::newFileInRoot(), folder.path(), baseline));
    QDir().mkpath(folder.filePath("newDir"));
    EXPECT_FALSE(verifier.passes(LevelCheck::newFileInRoot(), folder.path(), baseline));
    write(folder.filePath("new.bin"), "");
    EXPECT_TRUE(verifier.passes(LevelCheck::newFileInRoot(), folder.path(), baseline));

    write(folder.filePath("t.txt"), "abab");
    EXPECT_FALSE(verifier.passes(LevelCheck::fileContentOccurrenceAtLeast("t.txt", "", 0), folder.path(), baseline));
    EXPECT_TRUE(verifier.passes(LevelCheck::fileContentOccurrenceAtLeast("t.txt", "ab", 2), folder.path(), baseline));
    write(folder.filePath("o.txt"), "aaa");
    // Occurrences do not overlap: "aaa" holds "aa" once.
    EXPECT_FALSE(verifier.passes(LevelCheck::fileContentOccurrenceAtLeast("o.txt", "aa", 2), folder.path(), baseline));
    EXPECT_FALSE(verifier.passes(LevelCheck::fileContentContains("t.txt", "AB"), folder.path(), baseline));
    EXPECT_FALSE(verifier.passes(LevelCheck::fileContentContains("box", "x"), folder.path(), baseline));
}

} // namespace
