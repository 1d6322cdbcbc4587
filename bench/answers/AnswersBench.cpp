// How well beginners' spoken questions are answered: the client's search on
// the shipped knowledge file (is an entry with the right keys first, or in
// the four the prompt carries?) and the offline answer the reference server
// gives to the client's real prompt (does it name the right keys?).
//
// The offline answers come from the server's answerer library, fed the exact
// request body the client sends; the server's own copy of the knowledge file
// is the shipped one, as installed.
//
//   bench_answers                        figures for every part
//   bench_answers --failures             also the misses of the development parts
//   bench_answers --parts tuning,validation   only these parts (development
//                                        runs leave the check part unseen)
//   bench_answers --parts validation3    the held-out generalisation figure
#include "assistant/AssistantPrompt.h"
#include "chat/KnowledgeIndex.h"
#include "chat/OfflineAnswerer.h"
#include "knowledge/MacShortcutKnowledgeBase.h"
#include "service/RequestDecoding.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

struct Question {
    QString text;
    QStringList expected;
    QString topic;
};

QList<Question> readPart(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QList<Question> out;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.trimmed().isEmpty() || line.startsWith(u'#')) continue;
        const QStringList cols = line.split(u'\t');
        if (cols.size() < 3) continue;
        out.append({cols[0], cols[1].split(u'|'), cols[2]});
    }
    return out;
}

// Key names as one canonical word each, so that "⇧⌘3", "Shift + Command + 3"
// and "Command+Shift+3" read alike.
const QRegularExpression& comboPattern()
{
    static const QRegularExpression re(
        QStringLiteral(
            "((?:(?:command|cmd|control|ctrl|option|opt|alt|shift|fn|⌘|⌃|⌥|⇧)\\s*(?:[（(]🌐[)）])?\\s*[+＋]?\\s*)+)"
            "(f\\d{1,2}|space|tab|return|enter|esc|escape|delete|空格键|空格|电源键|弹出键|[上下左右]箭头|"
            "加号|减号|逗号|句点|[a-z0-9](?![a-z])|[`\\-=\\[\\];',./\\\\{}|?+])"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

QString canonicalKey(QString key)
{
    key = key.toLower();
    static const QHash<QString, QString> names{
        {QStringLiteral("空格键"), QStringLiteral("space")}, {QStringLiteral("空格"), QStringLiteral("space")},
        {QStringLiteral("加号"), QStringLiteral("plus")},    {QStringLiteral("+"), QStringLiteral("plus")},
        {QStringLiteral("="), QStringLiteral("plus")},       {QStringLiteral("减号"), QStringLiteral("minus")},
        {QStringLiteral("-"), QStringLiteral("minus")},      {QStringLiteral("enter"), QStringLiteral("return")},
        {QStringLiteral("escape"), QStringLiteral("esc")},   {QStringLiteral("逗号"), QStringLiteral(",")},
        {QStringLiteral("句点"), QStringLiteral(".")},
    };
    return names.value(key, key);
}

QString canonicalModifier(QString m)
{
    m = m.toLower();
    if (m == u"⌘" || m == u"cmd") return QStringLiteral("command");
    if (m == u"⌃" || m == u"ctrl") return QStringLiteral("control");
    if (m == u"⌥" || m == u"opt" || m == u"alt") return QStringLiteral("option");
    if (m == u"⇧") return QStringLiteral("shift");
    return m;
}

QStringList combosOf(const QString& text)
{
    static const QRegularExpression modifier(QStringLiteral("command|cmd|control|ctrl|option|opt|alt|shift|fn|⌘|⌃|⌥|⇧"),
                                             QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    auto it = comboPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        QStringList mods;
        auto mit = modifier.globalMatch(m.captured(1));
        while (mit.hasNext())
            mods << canonicalModifier(mit.next().captured(0));
        mods.sort();
        mods.removeDuplicates();
        out << mods.join(u'+') + u'+' + canonicalKey(m.captured(2));
    }
    return out;
}

// Whether `text` names what `expected` asks for: a key combination in any
// notation, a single key by name, or words (split by ">") that all appear.
bool names(const QString& text, const QString& expected)
{
    if (const QStringList wanted = combosOf(expected); !wanted.isEmpty())
        return combosOf(text).contains(wanted.first());
    static const QRegularExpression singleKey(QStringLiteral("^(?:F\\d{1,2}|Return|Esc|空格键|Delete)$"));
    if (singleKey.match(expected).hasMatch()) {
        if (expected == u"空格键") return text.contains(QStringLiteral("空格"));
        return QRegularExpression(QStringLiteral("(?<![A-Za-z0-9])") + expected + QStringLiteral("(?![A-Za-z0-9])"),
                                  QRegularExpression::CaseInsensitiveOption)
            .match(text)
            .hasMatch();
    }
    const QString lower = text.toLower();
    for (const QString& word : expected.split(u'>')) {
        if (!lower.contains(word.trimmed().toLower())) return false;
    }
    return true;
}

bool namesAny(const QString& text, const QStringList& expected)
{
    return std::any_of(expected.begin(), expected.end(), [&](const QString& e) { return names(text, e); });
}

// The matcher decides every figure, so it is checked before it is used.
bool matcherWorks()
{
    struct Case {
        const char* text;
        const char* expected;
        bool names;
    };
    const Case cases[] = {
        {"截取整个屏幕，快捷键是 Shift + Command + 3。", "Shift + Command + 3", true},
        {"按 ⇧⌘3 就行", "Shift + Command + 3", true},
        {"command+shift+3", "Shift + Command + 3", true},
        {"按 Shift + Command + 4 框选", "Shift + Command + 3", false},
        {"Control + Shift + Command + 4 截到剪贴板", "Shift + Command + 4", false},
        {"Command + 加号（+）放大", "Command + 加号", true},
        {"按 Control + Command + 空格键", "Control + Command + 空格键", true},
        {"按一下 Return 键改名", "Return", true},
        {"按 Return 前先按 Command + R", "Command + Return", false},
        {"打开“系统设置”>“显示器”", "系统设置>显示器", true},
        {"打开“系统设置”>“外观”", "系统设置>显示器", false},
        {"Fn（🌐）+ E", "Fn + E", true},
    };
    bool ok = true;
    for (const Case& c : cases) {
        if (names(QString::fromUtf8(c.text), QString::fromUtf8(c.expected)) != c.names) {
            std::fprintf(stderr, "matcher wrong on: %s / %s\n", c.text, c.expected);
            ok = false;
        }
    }
    return ok;
}

class CapturingSink : public ChatSink {
public:
    QString answer;
    void delta(const QString&) override {}
    void done(const QString& whole) override { answer = whole; }
    void fail(int, const QString& message) override { answer = QStringLiteral("（失败）") + message; }
};

// The request body exactly as the client's backend client writes it.
QByteArray requestBody(const QString& prompt)
{
    const QJsonArray messages{
        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}}};
    return QJsonDocument(QJsonObject{{QStringLiteral("messages"), messages}}).toJson(QJsonDocument::Compact);
}

QString firstSentence(const QString& answer)
{
    const qsizetype end = answer.indexOf(u'。');
    return end < 0 ? answer : answer.left(end + 1);
}

double percent(int n, int of)
{
    return of ? 100.0 * n / of : 0;
}

void explain(const QString& question, const MacShortcutKnowledgeBase& client, const OfflineAnswerer& server,
             const AssistantPrompt::Facts& facts)
{
    const KnowledgeIndex& index = server.knowledge();
    const KnowledgeIndex::Query query = index.prepare(question);
    std::printf("slots:\n");
    for (const auto& slot : query.slots) {
        QStringList spellings;
        for (const auto& spelling : slot.spellings) {
            QStringList terms;
            for (const auto& term : spelling)
                terms << term.text + (term.id < 0 ? QStringLiteral("?") : QString());
            spellings << terms.join(u' ');
        }
        std::printf("  %-30s weight %.2f scale %.2f%s\n", qPrintable(spellings.join(QStringLiteral(" / "))),
                    slot.weight, slot.scale, slot.content ? "" : " (edge)");
    }
    const auto matches = client.search(question, 4);
    std::printf("client references:\n");
    for (const auto& e : matches) {
        const auto f = index.fit(query, e.title, e.body);
        std::printf("  %.2f cover %.2f%s  %s\n", f.score, f.coverage, f.keysNamed ? " keys" : "", qPrintable(e.title));
    }
    std::printf("own search:\n");
    for (const auto& hit : index.search(query, 5))
        std::printf("  %.2f cover %.2f%s  %s\n", hit.fit.score, hit.fit.coverage, hit.fit.keysNamed ? " keys" : "",
                    qPrintable(index.entries()[hit.entry].title));
    const auto turns = RequestDecoding::decodeChat(requestBody(AssistantPrompt::build(facts, question, matches)));
    if (turns) std::printf("answer: %s\n", qPrintable(server.compose(turns.value()).join(QString())));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!matcherWorks()) return 1;
    const QStringList args = app.arguments();
    const bool showFailures = args.contains(QStringLiteral("--failures"));
    // Tuning and the first two validation parts are for development;
    // validation3 (held out to measure generalisation) and the check part are
    // only ever reported, never searched for misses.
    const QStringList developmentParts{QStringLiteral("tuning"), QStringLiteral("validation"),
                                       QStringLiteral("validation2")};
    QStringList parts{QStringLiteral("tuning"), QStringLiteral("validation"), QStringLiteral("validation2"),
                      QStringLiteral("validation3"), QStringLiteral("check")};
    if (const qsizetype at = args.indexOf(QStringLiteral("--parts")); at >= 0 && at + 1 < args.size())
        parts = args.at(at + 1).split(u',', Qt::SkipEmptyParts);
    const QString source = QStringLiteral(VOXBEE_SOURCE_DIR);
    const QString knowledgeFile = source + QStringLiteral("/resources/MacShortcutsKnowledge.md");

    const MacShortcutKnowledgeBase client(knowledgeFile);
    OfflineAnswerer server(std::make_shared<KnowledgeIndex>(KnowledgeIndex::fromFile(knowledgeFile)));
    const AssistantPrompt::Facts facts{QStringLiteral("版本 14.5（版号 23F79）"),
                                       QStringLiteral("MacBook Air（Apple M2，8 GB 内存，触控 ID 已开启）"),
                                       QStringLiteral("访达")};
    // --explain QUESTION: how both searches and the answerer read one question.
    if (const qsizetype at = args.indexOf(QStringLiteral("--explain")); at >= 0 && at + 1 < args.size()) {
        explain(args.at(at + 1), client, server, facts);
        return 0;
    }
    std::printf("knowledge file: %lld entries\n\n", static_cast<long long>(client.entries().size()));
    std::printf("%-11s %9s %14s %14s %16s %18s %12s\n", "part", "questions", "search top-1", "search top-4",
                "offline answer", "in 1st sentence", "answer time");

    for (const QString& part : std::as_const(parts)) {
        const QList<Question> questions = readPart(source + QStringLiteral("/bench/answers/") + part + u".tsv");
        if (questions.isEmpty()) {
            std::fprintf(stderr, "no questions in bench/answers/%s.tsv\n", qPrintable(part));
            return 1;
        }
        // A label no entry of the file can satisfy is a fault of the label
        // (or a gap in the file): counted for every part, listed for the
        // development parts only.
        QStringList unanswerable;
        for (const Question& q : questions) {
            const auto& entries = client.entries();
            if (std::none_of(entries.begin(), entries.end(), [&](const ShortcutKnowledgeEntry& e) {
                    return namesAny(e.title + u'\n' + e.body, q.expected);
                }))
                unanswerable << q.text + QStringLiteral(" want ") + q.expected.join(u'|');
        }
        int top1 = 0, top4 = 0, offline = 0, leading = 0;
        qint64 answerNanos = 0;
        QStringList failures;
        for (const Question& q : questions) {
            const auto matches = client.search(q.text, 4);
            const auto entryNames = [&](const ShortcutKnowledgeEntry& e) {
                return namesAny(e.title + u'\n' + e.body, q.expected);
            };
            const bool first = !matches.isEmpty() && entryNames(matches.first());
            const bool four = std::any_of(matches.begin(), matches.end(), entryNames);
            top1 += first;
            top4 += four;

            const auto turns = RequestDecoding::decodeChat(requestBody(AssistantPrompt::build(facts, q.text, matches)));
            auto sink = std::make_shared<CapturingSink>();
            QElapsedTimer timer;
            timer.start();
            if (turns) server.answer(turns.value(), sink);
            answerNanos += timer.nsecsElapsed();
            const bool said = namesAny(sink->answer, q.expected);
            offline += said;
            leading += namesAny(firstSentence(sink->answer), q.expected);

            if (showFailures && developmentParts.contains(part) && (!first || !said)) {
                // A mark before each line says which of the two missed.
                const auto mark = [](bool right) { return right ? QStringLiteral("  ") : QStringLiteral("✗ "); };
                failures << QStringLiteral("%1 [%2] want %3\n  %4search: %5\n  %6answer: %7")
                                .arg(q.text, q.topic, q.expected.join(u'|'), mark(first),
                                     matches.isEmpty() ? QStringLiteral("—") : matches.first().title, mark(said),
                                     sink->answer.left(120));
            }
        }
        const int n = int(questions.size());
        std::printf("%-11s %9d %13.1f%% %13.1f%% %15.1f%% %17.1f%% %9.0f µs\n", qPrintable(part), n, percent(top1, n),
                    percent(top4, n), percent(offline, n), percent(leading, n), double(answerNanos) / n / 1000.0);
        if (!unanswerable.isEmpty()) {
            std::printf("  %lld labels no entry names\n", static_cast<long long>(unanswerable.size()));
            if (developmentParts.contains(part)) {
                for (const QString& u : std::as_const(unanswerable))
                    std::printf("    %s\n", qPrintable(u));
            }
        }
        for (const QString& f : failures)
            std::printf("  %s\n", qPrintable(f));
    }
    return 0;
}
