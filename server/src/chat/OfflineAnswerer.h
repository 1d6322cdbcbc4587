#pragma once

#include "chat/ChatAnswerer.h"

#include <QStringList>

// Answers without any service: reads the user's question and the reference
// entries the client put into its last message, picks the entry that fits
// the question best and retells it in at most three short steps. When no
// entry fits it says so plainly and where to look instead.
class OfflineAnswerer : public ChatAnswerer {
public:
    std::shared_ptr<ChatJob> answer(const QList<RequestDecoding::ChatTurn>& turns,
                                    std::shared_ptr<ChatSink> sink) override;

    // The answer, one sentence per item.
    static QStringList compose(const QList<RequestDecoding::ChatTurn>& turns);

    // Pieces of compose(), exposed for tests.
    static QString question(const QString& message);
    static QStringList entries(const QString& message);
    static QStringList shortcutsIn(const QString& text);
    static int relevance(const QString& question, const QString& entry);
};
