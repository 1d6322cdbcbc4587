// The knowledge file as it may be on disk: any bytes, read as UTF-8 Markdown,
// indexed, then searched. Every entry has a title line and a non-empty body;
// the search answers at most `limit` of the file's own entries, best first.
#include "fuzz/FuzzSupport.h"
#include "knowledge/MacShortcutKnowledgeBase.h"

#include <cstdint>
#include <cstdlib>

using FuzzSupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const int limit = int(data[0] % 5) - 1; // -1 counts as none
    const QString markdown = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const MacShortcutKnowledgeBase knowledge(std::nullopt, markdown);
    for (const ShortcutKnowledgeEntry& entry : knowledge.entries()) {
        check(!entry.title.contains(u'\n') && !entry.body.isEmpty());
    }
    // The questions: each title (an entry must find itself among others) and a few fixed ones.
    QStringList questions{QStringLiteral("怎么截图"), QStringLiteral("复制粘贴快捷键"), QStringLiteral("a"), QString()};
    for (qsizetype i = 0; i < knowledge.entries().size() && i < 3; ++i)
        questions << knowledge.entries().at(i).title;
    for (const QString& question : questions) {
        const auto found = knowledge.search(question, limit);
        check(found.size() <= std::max(limit, 0));
        for (const ShortcutKnowledgeEntry& entry : found)
            check(knowledge.entries().contains(entry));
    }
    (void)MacShortcutKnowledgeBase::grams(markdown.left(200));
    return 0;
}
