#include "assistant/AssistantPrompt.h"

#include <QStringList>

namespace AssistantPrompt {

QString answeringRules()
{
    return QStringLiteral(
        "\n\n回答要求：涉及快捷键或系统设置时，优先依据下方 Apple 官方资料，并按用户当前 macOS 版本选择对应写法。\n"
        "资料没有覆盖的内容不要编，直接说不确定，并告诉用户可以在系统设置或 App 菜单里查看。\n"
        "机型信息只用于判断硬件和处理器，不要凭型号标识编造屏幕尺寸、发布年份或具体配置；触控 ID "
        "状态以系统读取结果为准。\n"
        "请用不超过 3 步、尽量短地回答。\n");
}

QString referenceBlock(const QList<ShortcutKnowledgeEntry>& matches)
{
    if (matches.isEmpty()) return {};
    QStringList entries;
    entries.reserve(matches.size());
    for (const ShortcutKnowledgeEntry& entry : matches)
        entries.append(entry.title + QLatin1Char('\n') + entry.body);
    return QStringLiteral("\n可参考的 Apple 官方资料：\n") + entries.join(QStringLiteral("\n\n"));
}

QString build(const Facts& facts, const QString& question, const QList<ShortcutKnowledgeEntry>& matches)
{
    return QStringLiteral("当前 macOS 版本：") + facts.operatingSystemVersion + QStringLiteral("\n用户电脑机型：") +
           facts.hardwareSummary + QStringLiteral("\n用户刚才使用的 App：") + facts.lastExternalApp +
           QStringLiteral("\n\n用户问题：\n") + question + answeringRules() + referenceBlock(matches);
}

} // namespace AssistantPrompt
