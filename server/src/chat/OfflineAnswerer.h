#pragma once

#include "chat/ChatAnswerer.h"

#include <QList>
#include <QStringList>

// Answers without any service: reads the user's question and the reference
// entries the client put into its last message, picks the entry that fits
// the question best and retells it in at most three short steps. When no
// entry fits it says so plainly and where to look instead.
class OfflineAnswerer : public ChatAnswerer {
public:
    // One reference entry: a title line and its text (the title may be empty
    // when the message gave the entry as a single line).
    struct Reference {
        QString title;
        QString body;
        bool operator==(const Reference&) const = default;
    };

    // What the last user message asks and what it offers to answer from.
    struct Prompt {
        QString question;
        QList<Reference> references;
        // Written in the client's layout: its references were already chosen
        // for this question, best first.
        bool framed = false;
    };

    std::shared_ptr<ChatJob> answer(const QList<RequestDecoding::ChatTurn>& turns,
                                    std::shared_ptr<ChatSink> sink) override;

    // The answer, one sentence per item.
    static QStringList compose(const QList<RequestDecoding::ChatTurn>& turns);

    // Pieces of compose(), exposed for tests.
    static Prompt read(const QString& message);
    static QStringList retell(const Reference& reference);
    static QStringList shortcutsIn(const QString& text);
    static int relevance(const QString& question, const Reference& reference);
};
