#include "help/HelpContent.h"
#include "help/widgets/HelpCenterWindowController.h"

#include "ui/WindowStyle.h"

#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

TEST(HelpContentTest, HasTheEightTopicsInOrder)
{
    const QStringList expected{QStringLiteral("第一次使用要允许哪些权限"), QStringLiteral("麦克风没有声音"),
                               QStringLiteral("语音识别不了或断网"),       QStringLiteral("截图保存到哪里"),
                               QStringLiteral("录屏为什么会失败"),         QStringLiteral("为什么有时改成系统语音"),
                               QStringLiteral("提示网络不可用怎么办"),     QStringLiteral("窗口挡住别的软件怎么办")};
    QStringList titles;
    for (const HelpTopic& topic : HelpContent::topics()) {
        titles << topic.title;
        EXPECT_FALSE(topic.summary.isEmpty()) << topic.title.toStdString();
    }
    EXPECT_EQ(titles, expected);
    EXPECT_FALSE(HelpContent::topics()[3].note);
    EXPECT_FALSE(HelpContent::topics()[5].note);
    EXPECT_EQ(HelpContent::topics()[7].steps.size(), 4);
    EXPECT_TRUE(HelpContent::missingKeywords(HelpContent::topics()).isEmpty());
    // The cloud speech provider is never named to users.
    const QString all = HelpContent::searchableText(HelpContent::topics());
    for (const char* name : {"豆包", "火山", "Volcengine", "Doubao"})
        EXPECT_FALSE(all.contains(QString::fromUtf8(name), Qt::CaseInsensitive)) << name;
}

TEST(HelpContentTest, StyledTextHasTitleSummaryNumberedStepsAndNote)
{
    using W = StyledRun::Weight;
    using C = StyledRun::Color;
    const HelpTopic full{QStringLiteral("标题"),
                         QStringLiteral("一句话。"),
                         {QStringLiteral("第一步"), QStringLiteral("第二步")},
                         QStringLiteral("小心")};
    const StyledText expected{
        {QStringLiteral("标题\n"), 22, W::semibold, C::label},
        {QStringLiteral("一句话。\n\n"), 14, W::regular, C::secondaryLabel},
        {QStringLiteral("处理步骤\n"), 13, W::semibold, C::label},
        {QStringLiteral("1. 第一步\n"), 14, W::regular, C::label},
        {QStringLiteral("2. 第二步\n"), 14, W::regular, C::label},
        {QStringLiteral("\n提示\n小心"), 13, W::medium, C::systemOrange},
    };
    EXPECT_EQ(HelpContent::attributedContent(full), expected);

    HelpTopic noNote = full;
    noNote.note.reset();
    EXPECT_TRUE(plainText(HelpContent::attributedContent(noNote)).endsWith(QStringLiteral("2. 第二步\n")));

    HelpTopic noSteps = full;
    noSteps.steps.clear();
    EXPECT_EQ(plainText(HelpContent::attributedContent(noSteps)), QStringLiteral("标题\n一句话。\n\n\n提示\n小心"));
}

TEST(HelpContentTest, MissingKeywordsAreNamed)
{
    QList<HelpTopic> topics{{QStringLiteral("麦克风和网络"), QStringLiteral("截图"), {}, QStringLiteral("置顶")}};
    EXPECT_EQ(HelpContent::missingKeywords(topics),
              (QStringList{QStringLiteral("语音识别"), QStringLiteral("录屏"), QStringLiteral("系统语音")}));
}

TEST(HelpCenterWindowTest, SelectingATopicShowsItAndChecksOnlyItsButton)
{
    HelpCenterWindowController help;
    EXPECT_EQ(help.window->windowTitle(), QStringLiteral("帮助中心"));
    EXPECT_EQ(WindowStyle::windowLevel(help.window), 3);
    EXPECT_EQ(WindowStyle::collectionBehavior(help.window), 257);
    ASSERT_EQ(help.topicButtons.size(), HelpContent::topics().size());
    EXPECT_EQ(help.selectedTopic(), 0);

    auto checkedButtons = [&] {
        QList<int> checked;
        for (int i = 0; i < help.topicButtons.size(); ++i)
            if (help.topicButtons[i]->isChecked()) checked << i;
        return checked;
    };
    EXPECT_EQ(checkedButtons(), QList<int>{0});

    help.topicButtons[4]->click();
    help.topicButtons[4]->click(); // the same topic twice
    EXPECT_EQ(checkedButtons(), QList<int>{4});
    EXPECT_EQ(help.textView->toPlainText(), plainText(HelpContent::attributedContent(HelpContent::topics()[4])));
    EXPECT_EQ(help.textView->verticalScrollBar()->value(), 0);

    for (const int outside : {-1, 8, 100})
        help.selectTopic(outside);
    EXPECT_EQ(checkedButtons(), QList<int>{4});
    EXPECT_EQ(help.selectedTopic(), 4);

    help.layoutForTesting();
    EXPECT_EQ(checkedButtons(), QList<int>{7});
    EXPECT_TRUE(help.textView->toPlainText().startsWith(QStringLiteral("窗口挡住别的软件怎么办\n")));
}

} // namespace
