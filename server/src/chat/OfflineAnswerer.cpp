#include "chat/OfflineAnswerer.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>

namespace {

const QRegularExpression& comboPattern()
{
    // Modifiers (words or symbols), joined by "+" or nothing, then one key.
    static const QRegularExpression re(
        QStringLiteral("(?:(?:Command|Cmd|Control|Ctrl|Option|Opt|Alt|Shift|Fn|⌘|⌃|⌥|⇧)\\s*[+＋]?\\s*)+"
                       "(?:F\\d{1,2}|Space|Tab|Return|Enter|Esc|Escape|Delete|Backspace|空格键|空格|回车键|回车|"
                       "[上下左右](?:方向键|箭头)|方向键|[↑↓←→]|[A-Za-z0-9]|[`\\-=\\[\\];',./])(?![A-Za-z])"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& listMarker()
{
    static const QRegularExpression re(QStringLiteral("^(?:[-*•·]\\s*|\\d{1,2}\\s*[.、)）]\\s*|[（(]\\d{1,2}[)）]\\s*|"
                                                      "\\[\\d{1,2}\\]\\s*)"));
    return re;
}

const QRegularExpression& questionMarker()
{
    static const QRegularExpression re(
        QStringLiteral("^(?:用户的?问题|用户问|用户说|当前问题|问题|提问|question)\\s*[:：]\\s*(.*)$"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// One spoken sentence: no dangling comma, an end mark, and short enough to
// say in one breath (cut at a comma where there is one).
QString sentence(QString s)
{
    s = s.trimmed();
    while (!s.isEmpty() && QStringLiteral("，,；;：:、").contains(s.back()))
        s.chop(1);
    if (s.isEmpty()) return s;
    constexpr qsizetype kLongest = 80;
    if (s.size() > kLongest) {
        const qsizetype comma = s.left(kLongest).lastIndexOf(QStringLiteral("，"));
        s = s.left(comma >= kLongest / 4 ? comma : kLongest);
    }
    if (!QStringLiteral("。！？.!?").contains(s.back())) s += QStringLiteral("。");
    return s;
}

// The client's layout of a question: machine facts, then these markers
// around the user's words, the answering rules and the reference entries.
const QString kQuestionHead = QStringLiteral("\n\n用户问题：\n");
const QString kRulesHead = QStringLiteral("\n\n回答要求：");
const QString kReferenceHead = QStringLiteral("\n可参考的 Apple 官方资料：\n");

// "标题：说明" on one line, as loosely written references give it.
OfflineAnswerer::Reference splitTitle(const QString& entry)
{
    static const QRegularExpression titled(QStringLiteral("^([^：:\\n]{1,30})[：:](.+)$"),
                                           QRegularExpression::DotMatchesEverythingOption);
    if (const auto m = titled.match(entry); m.hasMatch()) return {m.captured(1).trimmed(), m.captured(2).trimmed()};
    return {QString(), entry};
}

// A message in no particular layout: a marked question line or the last
// line that asks something, and list items that name a shortcut.
QString looseQuestion(const QString& message)
{
    const QStringList lines = message.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto m = questionMarker().match(lines[i].trimmed());
        if (!m.hasMatch()) continue;
        QString q = m.captured(1).trimmed();
        for (qsizetype j = i + 1; q.isEmpty() && j < lines.size(); ++j)
            q = lines[j].trimmed();
        if (!q.isEmpty()) return q;
    }
    QStringList nonEmpty;
    for (const QString& l : lines) {
        if (!l.trimmed().isEmpty()) nonEmpty << l.trimmed();
    }
    if (nonEmpty.size() <= 1) return nonEmpty.value(0);
    for (qsizetype i = nonEmpty.size() - 1; i >= 0; --i) {
        const QString& l = nonEmpty[i];
        if (l.endsWith(QStringLiteral("？")) || l.endsWith(QLatin1Char('?')) || l.endsWith(QStringLiteral("吗"))) {
            return l;
        }
    }
    return nonEmpty.last();
}

QList<OfflineAnswerer::Reference> looseReferences(const QString& message, const QString& asked)
{
    QList<OfflineAnswerer::Reference> out;
    QString current;
    auto flush = [&] {
        const QString e = current.trimmed();
        // A heading such as "相关快捷键：" introduces entries; it is not one.
        const bool heading = e.endsWith(QStringLiteral("：")) || e.endsWith(QLatin1Char(':'));
        if (!e.isEmpty() && !heading &&
            (!OfflineAnswerer::shortcutsIn(e).isEmpty() || e.contains(QStringLiteral("快捷键")))) {
            out << splitTitle(e);
        }
        current.clear();
    };
    for (const QString& raw : message.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line == asked || questionMarker().match(line).hasMatch()) {
            flush();
            continue;
        }
        const auto marker = listMarker().match(line);
        if (marker.hasMatch()) {
            flush();
            current = line.mid(marker.capturedLength());
        } else if (!current.isEmpty() && OfflineAnswerer::shortcutsIn(line).isEmpty()) {
            current += QLatin1Char('\n') + line; // the entry's next line
        } else {
            flush();
            current = line;
        }
    }
    flush();
    return out;
}

// Sentences of a text, split at sentence ends and line breaks.
QStringList sentencesOf(const QString& text)
{
    static const QRegularExpression end(QStringLiteral("(?<=[。！？!?])|\\n"));
    QStringList out;
    for (const QString& part : text.split(end, Qt::SkipEmptyParts)) {
        if (const QString s = sentence(part); !s.isEmpty()) out << s;
    }
    return out;
}

// A title without its trailing explanation: "查找文字（在当前页面…）" is said as "查找文字".
QString spokenTitle(const QString& title)
{
    static const QRegularExpression aside(QStringLiteral("\\s*[（(][^（()）]*[)）]$"));
    QString t = title;
    t.remove(aside);
    return t.isEmpty() ? title : t;
}

class FinishedJob : public ChatJob {
public:
    void cancel() override {}
};

} // namespace

QStringList OfflineAnswerer::shortcutsIn(const QString& text)
{
    QStringList out;
    auto it = comboPattern().globalMatch(text);
    while (it.hasNext())
        out << it.next().captured(0).trimmed();
    return out;
}

OfflineAnswerer::Prompt OfflineAnswerer::read(const QString& message)
{
    const qsizetype head = message.indexOf(kQuestionHead);
    if (head < 0) {
        const QString asked = looseQuestion(message);
        return {asked, looseReferences(message, asked), false};
    }
    const qsizetype questionStart = head + kQuestionHead.size();
    // Searched from the end: the user's words may say anything, the rules
    // and the entries after them come from the client.
    qsizetype rules = message.lastIndexOf(kRulesHead);
    const qsizetype references = message.indexOf(kReferenceHead, rules < questionStart ? questionStart : rules);
    if (rules < questionStart) rules = references;
    Prompt prompt;
    prompt.framed = true;
    prompt.question = message.mid(questionStart, rules < 0 ? -1 : rules - questionStart).trimmed();
    if (references < 0) return prompt;
    // Each entry is its title, a line break and its body; one empty line between entries.
    for (const QString& block : message.mid(references + kReferenceHead.size()).split(QStringLiteral("\n\n"))) {
        const QString entry = block.trimmed();
        if (entry.isEmpty()) continue;
        const qsizetype lineEnd = entry.indexOf(QLatin1Char('\n'));
        if (lineEnd < 0) {
            prompt.references << Reference{QString(), entry};
        } else {
            prompt.references << Reference{entry.left(lineEnd).trimmed(), entry.mid(lineEnd + 1).trimmed()};
        }
    }
    return prompt;
}

QStringList OfflineAnswerer::retell(const Reference& reference)
{
    // "快捷键：…", also led by the need's own name: "锁屏快捷键：…", "加粗（粗体）快捷键：…".
    static const QRegularExpression shortcutLine(QStringLiteral("^[^：:。，,]{0,20}?快捷键(?:[：:]|是)\\s*(.+)$"));
    static const QRegularExpression sequence(QStringLiteral("[；;]|，(?=然后|再|接着)"));
    static const QStringList ordinals{QStringLiteral("第一步，"), QStringLiteral("第二步，"),
                                      QStringLiteral("第三步，")};
    constexpr int kMostSteps = 3;

    QString keys;      // what the entry gives as its shortcut
    QStringList prose; // sentences that are not numbered steps
    QStringList steps; // numbered steps, in order
    for (const QString& raw : reference.body.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) continue;
        if (const auto m = shortcutLine.match(line);
            m.hasMatch() && keys.isEmpty() && !sentencesOf(m.captured(1)).isEmpty()) {
            QStringList said = sentencesOf(m.captured(1));
            keys = said.takeFirst();
            keys.chop(1); // its end mark; the lead sentence adds one
            prose << said;
        } else if (const auto marker = listMarker().match(line); marker.hasMatch()) {
            if (const QString s = sentence(line.mid(marker.capturedLength())); !s.isEmpty()) steps << s;
        } else if (steps.isEmpty()) {
            prose << sentencesOf(line); // notes after the steps are left out
        }
    }
    // One sentence of sequenced clauses ("先…；再…") is a list of steps too.
    if (steps.isEmpty() && prose.size() == 1) {
        const QStringList clauses = prose.first().split(sequence, Qt::SkipEmptyParts);
        if (clauses.size() > 1) {
            prose.clear();
            for (const QString& c : clauses) {
                if (const QString s = sentence(c); !s.isEmpty()) steps << s;
            }
        }
    }

    // The first sentence names the keys: the entry's shortcut line, else its
    // opening sentence when that names keys, else the keys its steps use.
    const QString title = spokenTitle(reference.title);
    const QString titled = title.isEmpty() ? QString() : title + QStringLiteral("，");
    const QStringList combos = shortcutsIn(reference.body);
    QString lead;
    if (!keys.isEmpty()) {
        lead = sentence(titled + QStringLiteral("快捷键是 ") + keys);
    } else if (!prose.isEmpty() && !shortcutsIn(prose.first()).isEmpty()) {
        const QString first = prose.takeFirst();
        lead = sentence(title.isEmpty() ? first : title + QStringLiteral("：") + first);
    } else if (!combos.isEmpty()) {
        QString keysUsed = QStringLiteral("按 ") + combos.first();
        if (combos.size() > 1 && combos[1] != combos.first()) keysUsed += QStringLiteral("，再按 ") + combos[1];
        lead = sentence(titled + keysUsed);
    } else if (!title.isEmpty()) {
        lead = sentence(title);
    } else if (!prose.isEmpty()) {
        lead = prose.takeFirst();
    }

    QStringList told{lead};
    if (steps.isEmpty()) {
        told << prose.mid(0, kMostSteps);
    } else {
        for (int i = 0; i < qMin(kMostSteps, int(steps.size())); ++i)
            told << ordinals[i] + steps[i];
    }
    told.removeAll(QString());
    return told;
}

OfflineAnswerer::OfflineAnswerer(std::shared_ptr<const KnowledgeIndex> knowledge) : m_knowledge(std::move(knowledge)) {}

bool OfflineAnswerer::answers(const KnowledgeIndex::Fit& fit)
{
    // Most of what the question asks, weighed by how telling each word is,
    // must be in the entry.
    constexpr double kLeastCoverage = 0.5;
    return fit.keysNamed || fit.coverage >= kLeastCoverage;
}

QStringList OfflineAnswerer::compose(const QList<RequestDecoding::ChatTurn>& turns) const
{
    QString message;
    for (auto it = turns.crbegin(); it != turns.crend(); ++it) {
        if (it->role == QLatin1String("user") && !it->content.trimmed().isEmpty()) {
            message = it->content;
            break;
        }
    }
    const Prompt prompt = read(message);
    const KnowledgeIndex::Query query = m_knowledge->prepare(prompt.question);

    // The client's reference that covers most of the question; near ties go
    // to the earlier one, as the client lists the best first.
    constexpr double kClearlyMore = 0.05;
    const Reference* given = nullptr;
    KnowledgeIndex::Fit givenFit;
    for (const Reference& r : prompt.references) {
        const KnowledgeIndex::Fit f = m_knowledge->fit(query, r.title, r.body);
        if (!given || (f.keysNamed && !givenFit.keysNamed) || f.coverage > givenFit.coverage + kClearlyMore) {
            given = &r;
            givenFit = f;
        }
    }
    // The client's reference when one answers the question, else the best
    // entry of the server's own copy when that does.
    // An own entry that covers clearly more of the question than the
    // client's reference shows that reference answers something else.
    constexpr double kClearlyBetterCoverage = 0.2;
    const auto hits = m_knowledge->search(query, 1);
    const bool ownAnswers = !hits.empty() && answers(hits.front().fit);
    const bool ownClearlyBetter =
        ownAnswers && (!given || hits.front().fit.coverage > givenFit.coverage + kClearlyBetterCoverage);
    // Two searches that each pick the same entry as best, one of them the
    // client's, are surer than either: a good part of the question is enough.
    constexpr double kAgreedCoverage = 0.3;
    const bool agreed = given && !hits.empty() && givenFit.coverage >= kAgreedCoverage &&
                        m_knowledge->entries()[hits.front().entry].title == given->title;
    QStringList told;
    if (given && (answers(givenFit) || agreed) && !ownClearlyBetter) {
        told = retell(*given);
    } else if (ownAnswers) {
        const ShortcutKnowledgeEntry& own = m_knowledge->entries()[hits.front().entry];
        told = retell(Reference{own.title, own.body});
    }
    if (told.isEmpty()) {
        return {QStringLiteral("这个问题我不太确定。"),
                QStringLiteral("你可以在系统设置里找找，或者打开正在用的 App，在屏幕顶部的菜单里找到对应的命令，"
                               "命令右边标着的就是它的快捷键。")};
    }
    return told;
}

std::shared_ptr<ChatJob> OfflineAnswerer::answer(const QList<RequestDecoding::ChatTurn>& turns,
                                                 std::shared_ptr<ChatSink> sink)
{
    const QStringList sentences = compose(turns);
    QString whole;
    for (const QString& s : sentences) {
        whole += s;
        sink->delta(s);
    }
    sink->done(whole);
    return std::make_shared<FinishedJob>();
}
