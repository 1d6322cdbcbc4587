#pragma once

#include "knowledge/ShortcutKnowledgeEntry.h"

#include <QList>
#include <QString>

// The text sent to the chat model for one spoken question: the machine
// facts, the question, the answering rules and the matching knowledge
// entries. Earlier turns travel separately, without this frame.
namespace AssistantPrompt {

struct Facts {
    QString operatingSystemVersion;
    QString hardwareSummary;
    QString lastExternalApp;
};

// The rules the model answers by, with their surrounding line breaks.
QString answeringRules();

// The reference block: empty without matches.
QString referenceBlock(const QList<ShortcutKnowledgeEntry>& matches);

// `question` is used as given (already trimmed).
QString build(const Facts& facts, const QString& question, const QList<ShortcutKnowledgeEntry>& matches);

} // namespace AssistantPrompt
