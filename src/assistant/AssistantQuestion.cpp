#include "assistant/AssistantQuestion.h"

#include "core/AppLog.h"
#include "knowledge/MacShortcutKnowledgeBase.h"

#include <QStringList>

AssistantQuestion AssistantQuestion::compose(const MacShortcutKnowledgeBase& knowledge,
                                             const AssistantPrompt::Facts& facts, const QList<ChatMessage>& history,
                                             const QString& question)
{
    AssistantQuestion result;
    result.matches = knowledge.search(question, knowledgeLimit);
    AppLog::log(QStringLiteral("快捷键资料库匹配：") + QString::number(result.matches.size()) +
                QStringLiteral(" 条（资料库共 ") + QString::number(knowledge.entries().size()) +
                QStringLiteral(" 条）"));
    if (!result.matches.isEmpty()) {
        QStringList titles;
        for (const ShortcutKnowledgeEntry& entry : result.matches)
            titles.append(entry.title);
        AppLog::log(QStringLiteral("快捷键资料库命中：") + titles.join(QStringLiteral("、")));
    }
    result.messages = history;
    result.messages.append({QStringLiteral("user"), AssistantPrompt::build(facts, question, result.matches)});
    return result;
}
