#include "knowledge/MacShortcutKnowledgeBase.h"

#include "support/TestHelpers.h"
#include "unit/knowledge/KnowledgePrinters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Entries = QList<ShortcutKnowledgeEntry>;

MacShortcutKnowledgeBase fromMarkdown(const char* markdown)
{
    return MacShortcutKnowledgeBase(std::nullopt, QString::fromUtf8(markdown));
}

QStringList titlesFound(const MacShortcutKnowledgeBase& kb, const char* query, int limit = 4)
{
    QStringList titles;
    for (const ShortcutKnowledgeEntry& entry : kb.search(QString::fromUtf8(query), limit))
        titles << entry.title;
    return titles;
}

QStringList list(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* item : items)
        out << QString::fromUtf8(item);
    return out;
}

TEST(KnowledgeParseTest, HeadingsMakeEntriesAndEverythingElseIsBodyOrIgnored)
{
    struct Case {
        const char* name;
        const char* markdown;
        Entries expected;
    };
    const auto e = [](const char* title, const char* body) {
        return ShortcutKnowledgeEntry{QString::fromUtf8(title), QString::fromUtf8(body)};
    };
    const Case cases[] = {
        {"text before the first entry and under group headings is dropped",
         "intro line\n# 资料库\nstill intro\n## 分组\nignored too\n### 复制\n按 Command + C。\n## 下一组\nnot a body\n",
         {e("复制", "按 Command + C。")}},
        {"a heading with nothing under it is no entry",
         "### 空的\n   \n\t\n### 有内容\n正文\n### 最后也空\n",
         {e("有内容", "正文")}},
        {"body keeps its inner lines as written, trimmed only at both ends",
         "### 标题\n\n  第一行  \n\n    缩进的第二行\n\n",
         {e("标题", "第一行  \n\n    缩进的第二行")}},
        {"indented headings count and titles are trimmed of spaces and tabs",
         "  ###   保存 \t\nCommand + S\n\t## 组\n",
         {e("保存", "Command + S")}},
        {"four number signs are body text, a heading needs its space",
         "### 标题\n#### 小节\n###没有空格\n##也没有\n",
         {e("标题", "#### 小节\n###没有空格\n##也没有")}},
        {"repeated titles stay separate entries in file order",
         "### 同名\n甲\n### 同名\n乙\n",
         {e("同名", "甲"), e("同名", "乙")}},
        {"Windows and old Mac line ends split lines too",
         "### 甲\r\n一\r\n二\r### 乙\r\n三",
         {e("甲", "一\n二"), e("乙", "三")}},
        {"a file without any entry heading is empty", "# 只有标题\n## 和分组\n正文\n", {}},
        {"empty text", "", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MacShortcutKnowledgeBase::parse(QString::fromUtf8(c.markdown)), c.expected) << c.name;
    }
}

TEST(KnowledgeTextTest, NormalizeKeepsLettersMarksDigitsAndIdeographsOnly)
{
    struct Case {
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("Command + Shift + 3 截图"), QStringLiteral("commandshift3截图")},
        {QStringLiteral("Wi-Fi，怎么连？"), QStringLiteral("wifi怎么连")},
        {QStringLiteral(" ！？…—+-*/()[]「」 \t\n"), QString()},
        {QStringLiteral("⌘⌥⇧ 😀 ©"), QString()},                           // symbols are dropped
        {QStringLiteral("Café ÉTÉ"), QStringLiteral("caféété")},          // letters of any script
        {QStringLiteral("e\u0301"), QStringLiteral("e\u0301")},           // combining marks stay
        {QStringLiteral("第２版 ①"), QStringLiteral("第２版①")},          // full-width and circled digits
        {QStringLiteral("\U00020000字"), QStringLiteral("\U00020000字")}, // ideographs beyond the basic plane
    };
    for (const Case& c : cases)
        EXPECT_EQ(MacShortcutKnowledgeBase::normalize(c.text), c.expected) << qPrintable(c.text);
}

TEST(KnowledgeTextTest, GramsArePairsOfUserPerceivedCharacters)
{
    struct Case {
        QString text;
        QStringList expected;
    };
    const Case cases[] = {
        {QString(), {}},
        {QStringLiteral("图"), {QStringLiteral("图")}},
        {QStringLiteral("截图"), {QStringLiteral("截图")}},
        {QStringLiteral("复制粘贴"), {QStringLiteral("复制"), QStringLiteral("制粘"), QStringLiteral("粘贴")}},
        {QStringLiteral("aaaa"), {QStringLiteral("aa")}},
        // An accented letter written with a combining mark is one character.
        {QStringLiteral("e\u0301x"), {QStringLiteral("e\u0301x")}},
        {QStringLiteral("e\u0301"), {QStringLiteral("e\u0301")}},
        // A character beyond the basic plane is not split into its UTF-16 halves.
        {QStringLiteral("\U00020000字"), {QStringLiteral("\U00020000字")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MacShortcutKnowledgeBase::grams(c.text), QSet<QString>(c.expected.begin(), c.expected.end()))
            << qPrintable(c.text);
    }
}

TEST(KnowledgeSearchTest, QueriesWithoutUsableTextFindNothing)
{
    const auto kb = fromMarkdown("### 截图\n按 Shift + Command + 3。\n### 图\n图\n");
    EXPECT_TRUE(kb.search(QStringLiteral("？！ ，。 + - "), 4).isEmpty());
    EXPECT_TRUE(kb.search(QString(), 4).isEmpty());
    // One character is a single gram; alone it can reach at most a title and
    // a body match (3.0 + 0.7), below the threshold.
    EXPECT_TRUE(kb.search(QStringLiteral("“图”？"), 4).isEmpty());
    EXPECT_EQ(titlesFound(kb, "截图"), list({"截图"})) << "the same file answers a real question";
}

TEST(KnowledgeSearchTest, EmptyKnowledgeBaseAndZeroOrNegativeLimitGiveNothing)
{
    EXPECT_TRUE(fromMarkdown("# 没有条目\n").search(QStringLiteral("截图"), 4).isEmpty());
    const auto kb = fromMarkdown("### 截图方法\n按 Shift + Command + 3。\n### 截图位置\n默认在桌面。\n");
    EXPECT_TRUE(kb.search(QStringLiteral("截图"), 0).isEmpty());
    EXPECT_TRUE(kb.search(QStringLiteral("截图"), -3).isEmpty());
    EXPECT_EQ(kb.search(QStringLiteral("截图"), 1).size(), 1);
    EXPECT_EQ(kb.search(QStringLiteral("截图"), 10).size(), 2);
}

TEST(KnowledgeSearchTest, ThresholdNeedsThreeTitleGramsOnTheirOwn)
{
    // No key term and no body overlap: only title bigrams score, 3.0 each.
    const auto kb = fromMarkdown("### 红黄蓝绿\n无关的说明文字。\n");
    EXPECT_TRUE(kb.search(QStringLiteral("红黄蓝"), 4).isEmpty()) << "two title bigrams make 6.0";
    EXPECT_EQ(titlesFound(kb, "红黄蓝绿"), list({"红黄蓝绿"})) << "three title bigrams make 9.0";

    // One title bigram and five body bigrams land exactly on the threshold,
    // which accepts; one body bigram fewer does not.
    const auto edge = fromMarkdown("### 甲乙\n子丑寅卯辰巳\n");
    EXPECT_EQ(titlesFound(edge, "甲乙子丑寅卯辰巳"), list({"甲乙"})) << "3.0 + 5 × 0.7 = 6.5";
    EXPECT_TRUE(edge.search(QStringLiteral("甲乙子丑寅卯辰"), 4).isEmpty()) << "3.0 + 4 × 0.7 = 5.8";
}

TEST(KnowledgeSearchTest, BodyBigramsAloneNeverMatch)
{
    // Ten shared body bigrams score 7.0, but nothing in the title or the term
    // list vouches for the entry.
    const auto kb = fromMarkdown("### 其他\n一二三四五六七八九十甲\n### 一二\n一二三四五六七八九十甲\n");
    EXPECT_EQ(titlesFound(kb, "一二三四五六七八九十甲"), list({"一二"}))
        << "only the entry sharing a title bigram is accepted";
}

TEST(KnowledgeSearchTest, EntryNamingTheAskedTermInItsTitleDropsBodyOnlyMatches)
{
    const char* markdown = "### 整理桌面\n截图默认都存在桌面上，桌面乱了可以新建文件夹收起来。\n"
                           "### 截图方法\n按 Shift + Command + 3。\n";
    EXPECT_EQ(titlesFound(fromMarkdown(markdown), "桌面上的截图"), list({"截图方法"}));
    // Without an entry that names 截图 in its title, the body match stands.
    EXPECT_EQ(titlesFound(fromMarkdown("### 整理桌面\n截图默认都存在桌面上。\n"), "桌面上的截图"), list({"整理桌面"}));
}

TEST(KnowledgeSearchTest, SynonymsReachEntriesWrittenWithTheOtherWord)
{
    // Neither title shares a bigram with the question and neither body says
    // 访达: the first entry is found only because finder is its synonym
    // (seven body bigrams, 4.9, plus 2.0 for the synonym).
    const auto kb = fromMarkdown("### 文件管理\n不知道文件在哪里时，打开 Finder 看看。\n"
                                 "### 应用管理\n不知道应用在哪里时，打开启动台看看。\n");
    EXPECT_EQ(titlesFound(kb, "访达在哪里"), list({"文件管理"}));
    EXPECT_TRUE(kb.search(QStringLiteral("启动台在哪里"), 4).isEmpty()) << "the same overlap without a synonym";
}

TEST(KnowledgeSearchTest, SynonymNamedInTheTitleCountsAsATitleHit)
{
    // Neither entry says 访达; both pass on bigrams and the finder synonym,
    // but only the second names it in its title.
    const auto kb = fromMarkdown("### 整理窗口\n在 Finder 里拖动文件整理。\n"
                                 "### Finder 窗口\n按 Command + N 打开新的 Finder 窗口。\n");
    EXPECT_EQ(titlesFound(kb, "访达窗口"), list({"Finder 窗口"}));
    EXPECT_EQ(titlesFound(fromMarkdown("### 整理窗口\n在 Finder 里拖动文件整理。\n"), "访达窗口"), list({"整理窗口"}))
        << "on its own the first entry is a match";
}

TEST(KnowledgeSearchTest, EqualScoresAreOrderedByTitleThenFileOrder)
{
    const auto kb = fromMarkdown("### 甲 截图\n第一条\n"
                                 "### 乙 截图\n第二条\n"
                                 "### 乙 截图\n第三条\n"
                                 "### 截图快捷键大全\n截图：Shift + Command + 3 或 4。\n");
    const Entries found = kb.search(QStringLiteral("截图"), 10);
    ASSERT_EQ(found.size(), 4);
    EXPECT_EQ(found[0].title, QStringLiteral("截图快捷键大全")) << "a higher score comes first";
    EXPECT_EQ(found[1].body, QStringLiteral("第二条")) << "乙 sorts before 甲";
    EXPECT_EQ(found[2].body, QStringLiteral("第三条")) << "identical titles keep file order";
    EXPECT_EQ(found[3].body, QStringLiteral("第一条"));
}

TEST(KnowledgeSearchTest, MoreTitleHitsRankHigher)
{
    const auto kb = fromMarkdown("### 复制\n按 Command + C。\n"
                                 "### 粘贴刚才复制的内容\n按 Command + V。\n"
                                 "### 剪切\n按 Command + X，再复制或粘贴到别处。\n");
    EXPECT_EQ(titlesFound(kb, "复制粘贴怎么用"), list({"粘贴刚才复制的内容", "复制"}))
        << "two key terms in the title beat one; a body-only mention is dropped";
}

TEST(KnowledgeLoadTest, MarkdownWinsAndUnreadableFilesGiveAnEmptyBase)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("资料.md"));
    // A byte order mark must not hide the first heading.
    ASSERT_TRUE(TestHelpers::writeFile(path, "\xEF\xBB\xBF### 保存\nCommand + S\n"));

    EXPECT_EQ(MacShortcutKnowledgeBase(path).entries(),
              Entries({{QStringLiteral("保存"), QStringLiteral("Command + S")}}));
    EXPECT_EQ(MacShortcutKnowledgeBase(path, QStringLiteral("### 复制\nCommand + C")).entries().value(0).title,
              QStringLiteral("复制"));
    const MacShortcutKnowledgeBase missing(dir.filePath(QStringLiteral("没有这个文件.md")));
    EXPECT_TRUE(missing.entries().isEmpty());
    EXPECT_TRUE(missing.search(QStringLiteral("保存"), 4).isEmpty());
    EXPECT_TRUE(MacShortcutKnowledgeBase(dir.path()).entries().isEmpty()) << "a folder is not a file";
}

// The shipped file, loaded off the caller's thread: questions asked at once
// wait for the load and get exactly what the loaded file answers.
TEST(KnowledgeLoadTest, BackgroundLoadAnswersEveryQuestionFromTheWholeFile)
{
    const auto path = MacShortcutKnowledgeBase::findMarkdownURL();
    ASSERT_TRUE(path) << "the shipped knowledge file";
    const MacShortcutKnowledgeBase loaded(*path);
    ASSERT_GT(loaded.entries().size(), 50);
    const QStringList questions = list({"访达里怎么重命名文件", "怎么截图", "锁屏键是哪个", "复制粘贴"});
    ASSERT_FALSE(loaded.search(questions[0], 4).isEmpty());
    for (int round = 0; round < 3; ++round) {
        const auto background = MacShortcutKnowledgeBase::loadInBackground(*path);
        for (const QString& question : questions) {
            SCOPED_TRACE(question.toStdString());
            EXPECT_EQ(background->search(question, 4), loaded.search(question, 4));
        }
        EXPECT_EQ(background->entries(), loaded.entries());
    }
    // Dropped while still loading: the load finishes before the object goes.
    MacShortcutKnowledgeBase::loadInBackground(*path).reset();

    QTemporaryDir dir;
    EXPECT_TRUE(
        MacShortcutKnowledgeBase::loadInBackground(dir.filePath(QStringLiteral("没有.md")))->entries().isEmpty());
}

} // namespace
