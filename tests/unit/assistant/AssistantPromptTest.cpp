#include "assistant/AssistantPrompt.h"

#include <gtest/gtest.h>

namespace {

const AssistantPrompt::Facts kFacts{QStringLiteral("Debian 12"), QStringLiteral("ThinkPad，内存 16 GB"),
                                    QStringLiteral("终端")};

const QString kRules = QStringLiteral(
    "\n\n回答要求：涉及快捷键或系统设置时，优先依据下方 Apple 官方资料，并按用户当前 macOS 版本选择对应写法。\n"
    "资料没有覆盖的内容不要编，直接说不确定，并告诉用户可以在系统设置或 App 菜单里查看。\n"
    "机型信息只用于判断硬件和处理器，不要凭型号标识编造屏幕尺寸、发布年份或具体配置；触控 ID 状态以系统读取结果为准。\n"
    "请用不超过 3 步、尽量短地回答。\n");

TEST(AssistantPromptTest, WithoutMatchesEndsWithTheRules)
{
    const QString prompt = AssistantPrompt::build(kFacts, QStringLiteral("怎么复制"), {});
    EXPECT_EQ(prompt, QStringLiteral("当前 macOS 版本：Debian 12\n用户电脑机型：ThinkPad，内存 16 GB\n"
                                     "用户刚才使用的 App：终端\n\n用户问题：\n怎么复制") +
                          kRules);
}

TEST(AssistantPromptTest, MatchesFollowInSearchOrderSeparatedByAnEmptyLine)
{
    const QList<ShortcutKnowledgeEntry> matches{{QStringLiteral("B 标题"), QStringLiteral("第二行\n第三行")},
                                                {QStringLiteral("A 标题"), QStringLiteral("正文")}};
    const QString prompt = AssistantPrompt::build(kFacts, QStringLiteral("问"), matches);
    EXPECT_TRUE(
        prompt.endsWith(kRules + QStringLiteral("\n可参考的 Apple 官方资料：\nB 标题\n第二行\n第三行\n\nA 标题\n正文")))
        << prompt.toStdString();
    EXPECT_EQ(AssistantPrompt::referenceBlock({}), QString());
}

} // namespace
