#pragma once

#include "knowledge/ShortcutKnowledgeEntry.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <bitset>
#include <future>
#include <memory>
#include <optional>
#include <vector>

// The local knowledge of macOS shortcuts and settings that is added to a
// question before it goes to the backend. Loaded from a Markdown file whose
// "### " headings are the entries; read and indexed once, then only read, so
// one instance may be searched from any thread.
//
// Retrieval is deliberately simple: character bigrams of title and body, a
// fixed list of key terms and a small synonym table, with a threshold that
// keeps weak matches out.
class MacShortcutKnowledgeBase {
public:
    // With `markdown` given it is parsed as it is; otherwise the file at
    // `filePath` is read as UTF-8, or, without a path, the file that
    // findMarkdownURL() finds. A missing or unreadable file gives an empty
    // knowledge base.
    explicit MacShortcutKnowledgeBase(const std::optional<QString>& filePath = std::nullopt,
                                      const std::optional<QString>& markdown = std::nullopt);
    ~MacShortcutKnowledgeBase();
    MacShortcutKnowledgeBase(const MacShortcutKnowledgeBase&) = delete;
    MacShortcutKnowledgeBase& operator=(const MacShortcutKnowledgeBase&) = delete;

    // Finds the file here, as the constructor does, but reads and indexes it
    // on a thread of its own and returns at once, so that the program's start
    // does not wait for it. Every query made before that work is done waits
    // for it and then answers from the whole file.
    static std::shared_ptr<const MacShortcutKnowledgeBase>
    loadInBackground(const std::optional<QString>& filePath = std::nullopt);

    const QList<ShortcutKnowledgeEntry>& entries() const;

    // The best entries for a question, best first, at most `limit` of them
    // (a negative limit counts as zero).
    QList<ShortcutKnowledgeEntry> search(const QString& query, int limit) const;

    // Where the knowledge file may be. Empty members are skipped.
    struct SearchPlaces {
        QString resourcesPath; // the application bundle's resources
        QString workingDirectory;
        QString executableDirectory;
        QString startDirectory;       // searched with up to five of its parents
        QStringList extraDirectories; // development fallbacks, searched last
    };
    // The places of the running program: the bundle, the working directory,
    // the executable's folder and its parents (an in-tree build finds the
    // source's resources/), then the source tree it was built from.
    static SearchPlaces defaultSearchPlaces();
    // The first existing candidate, or nothing.
    static std::optional<QString> findMarkdownURL(const SearchPlaces& places);
    static std::optional<QString> findMarkdownURL() { return findMarkdownURL(defaultSearchPlaces()); }

    // Lower-cased, keeping only letters, marks and digits of any script and
    // the CJK unified ideographs.
    static QString normalize(const QString& text);
    // Pairs of adjacent user-perceived characters; a one-character text gives
    // that character, an empty text nothing.
    static QSet<QString> grams(const QString& text);
    static QList<ShortcutKnowledgeEntry> parse(const QString& markdown);

    // Scoring, in tenths so that ties and the threshold are exact.
    static constexpr int kTitleGramWeight = 30;
    static constexpr int kBodyGramWeight = 7;
    static constexpr int kDirectTermWeight = 40;
    static constexpr int kDirectTermInTitleWeight = 60;
    static constexpr int kSynonymWeight = 20;
    static constexpr int kAcceptanceThreshold = 65;

    static const QStringList& directTerms();
    // Synonym keys with their values, in table order.
    static const std::vector<std::pair<QString, QStringList>>& synonyms();

private:
    // Room for the key terms and every synonym value.
    static constexpr size_t kMaxNeedles = 128;

    struct IndexItem {
        std::vector<int> titleGrams; // sorted ids into m_gramIds
        std::vector<int> bodyGrams;  // sorted ids into m_gramIds
        // Which key terms and synonym values the normalized title and body
        // contain, and which the lower-cased title contains.
        std::bitset<kMaxNeedles> needleInText;
        std::bitset<kMaxNeedles> needleInTitle;
    };

    struct Deferred {};
    MacShortcutKnowledgeBase(Deferred, const QString& filePath);
    void load(const QString& text);
    void waitUntilLoaded() const;
    void buildIndex();
    std::vector<int> gramIdsOf(const QString& normalizedText);

    QList<ShortcutKnowledgeEntry> m_entries;
    std::vector<IndexItem> m_index; // parallel to m_entries
    QHash<QString, int> m_gramIds;
    // The background load, when there is one; everything above is written by
    // it and read only after it is done.
    std::shared_future<void> m_loading;
};
