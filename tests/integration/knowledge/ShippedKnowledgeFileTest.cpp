#include "knowledge/MacShortcutKnowledgeBase.h"

#include "support/TestHelpers.h"
#include "unit/knowledge/KnowledgePrinters.h"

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

TEST(ShippedKnowledgeFileTest, EveryKeyTermIsNamedInSomeTitle)
{
    // A key term the question mentions scores most when an entry names it in
    // its title; a term no title carries could never get that preference.
    for (const QString& term : MacShortcutKnowledgeBase::directTerms()) {
        const bool named =
            std::any_of(shipped().entries().begin(), shipped().entries().end(),
                        [&](const ShortcutKnowledgeEntry& e) { return e.title.toLower().contains(term); });
        EXPECT_TRUE(named) << qPrintable(term);
    }
}

TEST(ShippedKnowledgeFileTest, BeginnerQuestionsFindTheRightEntryFirst)
{
    struct Case {
        const char* question;
        const char* firstTitle;
    };
    const Case cases[] = {
        {"怎么截图", "怎么截图（Mac 截屏的几种方法，截图快捷键、截屏键、截个图）"},
        {"Mac 怎么截屏呀", "怎么截图（Mac 截屏的几种方法，截图快捷键、截屏键、截个图）"},
        {"复制粘贴的快捷键是什么", "粘贴刚才复制的内容（粘贴、黏贴、粘帖、沾贴，复制好了贴过去，粘贴快捷键）"},
        {"输入法怎么切换", "怎么切换输入法（中英文切换，切换中文、英文、拼音，打不出中文汉字了，切换输入法快捷键）"},
        {"怎么录屏", "怎么录屏（录制屏幕、屏幕录像，把屏幕上的操作录下来、录成视频，录屏快捷键，录平、录频）"},
        {"程序卡住了怎么强制退出",
         "强制退出卡住的应用（软件卡住、卡死、死掉、没反应、没有响应、一直转圈关不掉，强制关掉程序，类似任务管理器）"},
        {"怎么关闭窗口", "关闭窗口（关掉这个窗口）"},
        {"怎么退出程序", "退出程序（彻底关掉应用，彻底退出软件，点了红叉还在运行，关掉程序的快捷键）"},
        {"离开电脑怎么锁屏",
         "怎么锁屏（锁定屏幕、锁住电脑，离开时把电脑锁上不让别人看，锁屏快捷键、锁屏键，锁平、所屏）"},
        {"打错了怎么撤销", "撤销上一步操作（撤回、撤消，打错了、弄错了退回上一步，撤销快捷键）"},
        {"不小心删了文件怎么找回", "从废纸篓找回误删的文件（放回原处，不小心删了文件怎么找回来、还原）"},
        {"怎么新建文件夹", "新建文件夹（建一个文件夹，新建文件夹快捷键）"},
        {"Finder 在哪里", "打开访达（Finder）"},
        {"怎么切换应用", "切换应用（在几个软件、程序之间切换，切到另一个应用，切换软件快捷键）"},
        {"怎么全屏", "怎么全屏显示窗口（进入或退出全屏，全平显示、窗口铺满整个屏幕）"},
        {"怎么保存文件", "保存文件（保存文档、存下来、存一下，写好的东西存起来，保存快捷键）"},
        {"聚焦搜索怎么打开", "打开聚焦搜索（Spotlight，快速搜索电脑里的文件和应用，搜索快捷键）"},
        {"怎么显示桌面", "显示桌面（一下子回到桌面、看桌面，把窗口都推开，调度中心键）"},
        {"电脑怎么睡眠", "让电脑进入睡眠（电脑休眠、待机、睡觉，让 Mac 睡眠的快捷键）"},
        {"怎么关机", "关机（关电脑、关机键）"},
        {"分辨率怎么调", "调整显示器分辨率（让文字变大或变小）"},
        {"声音怎么调大", "调大或调小声音音量（静音，电脑声音太小了、怎么静音）"},
        {"蓝牙耳机怎么连", "连接蓝牙耳机或蓝牙鼠标"},
        {"wifi 连不上怎么办", "连不上 WiFi（Wi-Fi）怎么办"},
        {"备忘录怎么做核对清单", "在备忘录里做核对清单（待办勾选框）"},
        {"邮件怎么加附件", "给邮件添加附件（邮件里放个文件进去）"},
        {"系统设置在哪里", "打开系统设置（旧版叫系统偏好设置，设置在哪里打开）"},
        {"光标怎么跳到行首", "光标跳到行首（光标一下跳到这行开头）"},
        {"程序坞怎么隐藏", "让程序坞自动隐藏（下面那排图标怎么隐藏）"},
        {"麦克风权限怎么打开", "允许应用使用麦克风"},
        {"怎么清空废纸篓", "清空废纸篓（清倒废纸篓、倒垃圾桶、把废纸篓倒干净）"},
        {"怎么把文件做成 PDF", "把文件做成 PDF（导出为 PDF）"},
        {"前往文件夹的快捷键", "前往文件夹（输入路径直接打开）"},
        {"Safari 怎么新建标签页", "Safari 新建标签页（浏览器开新标签、新开一个网页、多开一个页面）"},
        {"预览怎么旋转图片", "预览里旋转图片或页面（照片是横的怎么转过来）"},
        {"触控板怎么右键", "设置触控板（轻点代替按下、右键）"},
        {"HDR 是什么意思", "什么是 HDR 和 SDR"},
    };
    for (const Case& c : cases) {
        const auto found = shipped().search(QString::fromUtf8(c.question), 4);
        ASSERT_FALSE(found.isEmpty()) << c.question;
        EXPECT_EQ(found.first().title, QString::fromUtf8(c.firstTitle)) << c.question;
    }
}

TEST(ShippedKnowledgeFileTest, TheRunningProgramFindsItWithoutBeingTold)
{
    // A development build walks up from its executable to the source tree.
    const MacShortcutKnowledgeBase found;
    EXPECT_EQ(found.entries(), shipped().entries());
}

} // namespace
