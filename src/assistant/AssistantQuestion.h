#pragma once

#include "assistant/AssistantPrompt.h"
#include "backend/ChatMessage.h"
#include "knowledge/ShortcutKnowledgeEntry.h"

#include <QList>
#include <QString>

class MacShortcutKnowledgeBase;

// What goes to the backend for one question: the knowledge entries that match
// it and the conversation so far, ending with the question wrapped in the
// prompt. The window's turn and `voxbee --ask` send exactly this.
struct AssistantQuestion {
    static constexpr int knowledgeLimit = 4;

    QList<ShortcutKnowledgeEntry> matches;
    QList<ChatMessage> messages;

    // `question` is already trimmed. Logs the matches.
    static AssistantQuestion compose(const MacShortcutKnowledgeBase& knowledge, const AssistantPrompt::Facts& facts,
                                     const QList<ChatMessage>& history, const QString& question);
};
