#pragma once

#include "knowledge/ShortcutKnowledgeEntry.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The server's own search over the shortcut knowledge file: BM25 over the
// Chinese character pairs and Latin words of each entry, with the title
// counted several times over. A question is first rewritten in the file's
// words (spoken phrases such as 截下来 or 扔掉 become 截图 or 删除), and the
// words every question carries (怎么, 用什么键) weigh little.
//
// Read-only after construction: one index may be searched from any thread.
class KnowledgeIndex {
public:
    // How much of the question an entry answers and how strongly.
    struct Fit {
        double score = 0;       // BM25, summed over the question's slots
        double coverage = 0;    // share of the question's weight the entry matches, 0…1
        bool keysNamed = false; // the question names a key combination the entry has
    };

    // A question taken apart once, then scored against any number of entries.
    struct Query {
        // One thing the question asks for: any one of its spellings counts.
        struct Term {
            int id = -1; // -1: no entry of the index has it
            QString text;
        };
        struct Slot {
            double weight = 0;   // its share of the question
            double scale = 1;    // its BM25 counts this many times
            bool content = true; // false: a question word or where words meet
            std::vector<std::vector<Term>> spellings;
        };
        std::vector<Slot> slots;
        QStringList combos; // key combinations named in the question, canonical
        bool isEmpty() const { return slots.empty() && combos.isEmpty(); }
    };

    struct Hit {
        qsizetype entry = -1;
        Fit fit;
    };

    KnowledgeIndex() = default;
    explicit KnowledgeIndex(QList<ShortcutKnowledgeEntry> entries);
    // A missing or unreadable file gives an empty index.
    static KnowledgeIndex fromFile(const QString& path);

    const QList<ShortcutKnowledgeEntry>& entries() const { return m_entries; }

    Query prepare(const QString& question) const;
    // Entries best first, at most `limit`; only those matching anything.
    std::vector<Hit> search(const Query& query, int limit) const;
    // The fit of any entry, also one that is not in this index.
    Fit fit(const Query& query, const QString& title, const QString& body) const;

    // The first of `candidates` that is a readable file.
    static std::optional<QString> locate(const QStringList& candidates);
    // Where an installed or freshly built server finds the file: the share
    // folder beside its bin folder, then the source tree it was built from.
    static QStringList defaultPlaces(const QString& executableDirectory);

    // Lower-case words of letters and digits, and pairs of adjacent Chinese
    // characters (a lone character stands for itself).
    static QStringList terms(const QString& text);
    // "⌘⇧3", "Shift + Command + 3" and "command shift 3" alike become "command+shift+3".
    static QStringList combosIn(const QString& text);

private:
    struct Document {
        std::vector<std::pair<int, double>> frequencies; // sorted by term id; title terms count extra
        QHash<QString, double> otherTerms;               // an entry from outside: terms the index lacks
        double length = 0;
        QStringList combos;
    };

    Document document(const QString& title, const QString& body) const;
    Fit score(const Query& query, const Document& doc) const;
    double idf(int term) const;

    QList<ShortcutKnowledgeEntry> m_entries;
    std::vector<Document> m_documents; // parallel to m_entries
    QHash<QString, int> m_termIds;
    std::vector<int> m_documentFrequency; // by term id
    // How often each term and each Chinese character occurs in the whole
    // file: what tells a word ("光标") from where two words meet ("标跳").
    std::vector<double> m_occurrences; // by term id
    QHash<QChar, double> m_characterOccurrences;
    double m_characters = 0;
    // What a search scores: only the entries that share a term or a key
    // combination with the question (every other one scores nothing).
    std::vector<std::vector<qsizetype>> m_postings; // by term id, entries in order
    QHash<QString, std::vector<qsizetype>> m_comboEntries;
    double m_averageLength = 1;
};
