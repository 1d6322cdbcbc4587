#pragma once

#include "chat/ChatAnswerer.h"
#include "chat/KnowledgeIndex.h"

#include <QList>
#include <QStringList>

// Answers without any service: reads the user's question and the reference
// entries the client put into its last message and retells the one that
// answers the question, in one sentence naming the keys and at most three
// short steps. When none of them answers it, the server's own copy of the
// knowledge file is searched; when nothing fits it says so plainly and where
// to look instead. Holds nothing mutable: answers may run on any thread.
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

    explicit OfflineAnswerer(std::shared_ptr<const KnowledgeIndex> knowledge = std::make_shared<KnowledgeIndex>());

    std::shared_ptr<ChatJob> answer(const QList<RequestDecoding::ChatTurn>& turns,
                                    std::shared_ptr<ChatSink> sink) override;

    const KnowledgeIndex& knowledge() const { return *m_knowledge; }

    // The answer, one sentence per item.
    QStringList compose(const QList<RequestDecoding::ChatTurn>& turns) const;

    // Pieces of compose(), exposed for tests.
    static Prompt read(const QString& message);
    static QStringList retell(const Reference& reference);
    static QStringList shortcutsIn(const QString& text);
    // Whether an entry with this fit answers the question at all.
    static bool answers(const KnowledgeIndex::Fit& fit);

private:
    std::shared_ptr<const KnowledgeIndex> m_knowledge;
};
