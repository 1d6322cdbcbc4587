#include "knowledge/MacShortcutKnowledgeBase.h"

#include "support/TestHelpers.h"
#include "unit/knowledge/KnowledgePrinters.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

const MacShortcutKnowledgeBase& shipped()
{
    static const MacShortcutKnowledgeBase kb(TestHelpers::sourceDir() +
                                             QStringLiteral("/resources/MacShortcutsKnowledge.md"));
    return kb;
}

TEST(ShippedKnowledgeFileTest, CoversEnoughActionsWithDistinctTitles)
{
    const auto& entries = shipped().entries();
    EXPECT_GE(entries.size(), 150);
    QSet<QString> titles;
    for (const ShortcutKnowledgeEntry& entry : entries) {
        EXPECT_FALSE(titles.contains(entry.title)) << "two entries share the title " << qPrintable(entry.title);
        titles.insert(entry.title);
    }
}

// The synonym table adds these to every question that says 桌面; a title
// carrying one would be preferred for all of them (moving a file from the
// desktop, the wallpaper, the Dock), so no title may carry them.
bool addedToEveryDesktopQuestion(const QString& term)
{
    for (const auto& [key, values] : MacShortcutKnowledgeBase::synonyms()) {
        if (key == QStringLiteral("桌面")) return values.contains(term);
    }
    return false;
}

TEST(ShippedKnowledgeFileTest, EveryKeyTermIsNamedInSomeTitle)
{
    // A key term the question mentions scores most when an entry names it in
    // its title; a term no title carries could never get that preference.
    for (const QString& term : MacShortcutKnowledgeBase::directTerms()) {
        const bool named =
            std::any_of(shipped().entries().begin(), shipped().entries().end(),
                        [&](const ShortcutKnowledgeEntry& e) { return e.title.toLower().contains(term); });
        EXPECT_EQ(named, !addedToEveryDesktopQuestion(term)) << qPrintable(term);
    }
}

QString spokenNeed(const QString& title)
{
    static const QRegularExpression aside(QStringLiteral("（[^（）]*）$"));
    QString need = title;
    return need.remove(aside);
}

TEST(ShippedKnowledgeFileTest, BeginnerQuestionsFindTheRightEntryFirst)
{
    // Each case names the entry by its need: the title without the aside in
    // brackets, which lists the words people use and changes as they are learnt.
    struct Case {
        const char* question;
        const char* firstNeed;
    };
    const Case cases[] = {
        {"怎么截图", "怎么截图"},
        {"Mac 怎么截屏呀", "怎么截图"},
        {"复制粘贴的快捷键是什么", "粘贴刚才复制的内容"},
        {"输入法怎么切换", "怎么切换输入法"},
        {"怎么录屏", "怎么录屏"},
        {"程序卡住了怎么强制退出", "强制退出卡住的应用"},
        {"怎么关闭窗口", "关闭窗口"},
        {"怎么退出程序", "退出程序"},
        {"离开电脑怎么锁屏", "怎么锁屏"},
        {"打错了怎么撤销", "撤销上一步操作"},
        {"不小心删了文件怎么找回", "从废纸篓找回误删的文件"},
        {"怎么新建文件夹", "新建文件夹"},
        {"Finder 在哪里", "打开访达"},
        {"怎么切换应用", "切换应用"},
        {"怎么全屏", "怎么全屏显示窗口"},
        {"怎么保存文件", "保存文件"},
        {"聚焦搜索怎么打开", "打开聚焦搜索"},
        {"怎么显示桌面", "显示桌面"},
        {"电脑怎么睡眠", "让电脑进入睡眠"},
        {"怎么关机", "关机"},
        {"分辨率怎么调", "调整显示器分辨率"},
        {"声音怎么调大", "调大或调小声音音量"},
        {"蓝牙耳机怎么连", "连接蓝牙耳机或蓝牙鼠标"},
        {"wifi 连不上怎么办", "连不上 WiFi（Wi-Fi）怎么办"},
        {"备忘录怎么做核对清单", "在备忘录里做核对清单"},
        {"邮件怎么加附件", "给邮件添加附件"},
        {"系统设置在哪里", "打开系统设置"},
        {"光标怎么跳到行首", "光标跳到行首"},
        {"程序坞怎么隐藏", "让程序坞自动隐藏"},
        {"麦克风权限怎么打开", "允许应用使用麦克风"},
        {"怎么清空废纸篓", "清空废纸篓"},
        {"怎么把文件做成 PDF", "把文件做成 PDF"},
        {"前往文件夹的快捷键", "前往文件夹"},
        {"Safari 怎么新建标签页", "Safari 新建标签页"},
        {"预览怎么旋转图片", "预览里旋转图片或页面"},
        {"触控板怎么右键", "设置触控板"},
        {"HDR 是什么意思", "什么是 HDR 和 SDR"},
    };
    for (const Case& c : cases) {
        const auto found = shipped().search(QString::fromUtf8(c.question), 4);
        ASSERT_FALSE(found.isEmpty()) << c.question;
        EXPECT_EQ(spokenNeed(found.first().title), QString::fromUtf8(c.firstNeed)) << c.question;
    }
}

TEST(ShippedKnowledgeFileTest, TheRunningProgramFindsItWithoutBeingTold)
{
    // A development build walks up from its executable to the source tree.
    const MacShortcutKnowledgeBase found;
    EXPECT_EQ(found.entries(), shipped().entries());
}

} // namespace
