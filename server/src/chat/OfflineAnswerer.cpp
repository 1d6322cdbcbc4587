#include "chat/OfflineAnswerer.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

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

QString normalizedCombo(QString c)
{
    c = c.toLower();
    c.remove(QRegularExpression(QStringLiteral("[\\s+＋]")));
    c.replace(QStringLiteral("⌘"), QStringLiteral("command"));
    c.replace(QStringLiteral("cmd"), QStringLiteral("command"));
    c.replace(QStringLiteral("⌃"), QStringLiteral("control"));
    c.replace(QStringLiteral("ctrl"), QStringLiteral("control"));
    c.replace(QStringLiteral("⌥"), QStringLiteral("option"));
    c.replace(QStringLiteral("alt"), QStringLiteral("option"));
    c.replace(QStringLiteral("opt"), QStringLiteral("option"));
    c.replace(QStringLiteral("optionion"), QStringLiteral("option"));
    c.replace(QStringLiteral("⇧"), QStringLiteral("shift"));
    return c;
}

bool isCjk(QChar c)
{
    return c.unicode() >= 0x3400 && c.unicode() <= 0x9fff;
}

// Character pairs of the Chinese runs and the Latin words of a text: enough
// to tell which entry talks about what the user asked.
QSet<QString> terms(const QString& text)
{
    static const QSet<QString> ignored{
        QStringLiteral("怎么"), QStringLiteral("如何"), QStringLiteral("什么"), QStringLiteral("可以"),
        QStringLiteral("快捷"), QStringLiteral("捷键"), QStringLiteral("一下"), QStringLiteral("请问"),
        QStringLiteral("我想"), QStringLiteral("想要"), QStringLiteral("用一"), QStringLiteral("一句"),
        QStringLiteral("句话"), QStringLiteral("说明"), QStringLiteral("的作"), QStringLiteral("这个"),
        QStringLiteral("一个"), QStringLiteral("是什"), QStringLiteral("么用"), QStringLiteral("键是"),
        QStringLiteral("the"),  QStringLiteral("mac"),  QStringLiteral("and"),  QStringLiteral("key"),
    };
    QSet<QString> out;
    QString word;
    auto flushWord = [&] {
        if (word.size() >= 2 && !ignored.contains(word)) out.insert(word);
        word.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (isCjk(c)) {
            flushWord();
            if (i + 1 < text.size() && isCjk(text.at(i + 1))) {
                const QString pair = text.mid(i, 2);
                if (!ignored.contains(pair)) out.insert(pair);
            }
        } else if (c.isLetterOrNumber() && c.unicode() < 0x80) {
            word += c.toLower();
        } else {
            flushWord();
        }
    }
    flushWord();
    return out;
}

QSet<QChar> characters(const QString& text)
{
    static const QString ignored =
        QStringLiteral("的了是怎么个一用我你他它在把吗呢啊吧可以如何什键快捷请问想要说明作下这那和与或就都也会能");
    QSet<QChar> out;
    for (const QChar c : text) {
        if (isCjk(c) && !ignored.contains(c)) out.insert(c);
    }
    return out;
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

int OfflineAnswerer::relevance(const QString& question, const Reference& reference)
{
    const QString entry = reference.title + QLatin1Char('\n') + reference.body;
    const QSet<QString> asked = terms(question);
    // Shared pairs count double, and again when the title has them; single
    // characters catch "截屏" against "截取屏幕".
    int score = 2 * int((asked & terms(entry)).size()) + 2 * int((asked & terms(reference.title)).size()) +
                int((characters(question) & characters(entry)).size());
    QSet<QString> combos;
    for (const QString& c : shortcutsIn(question))
        combos.insert(normalizedCombo(c));
    for (const QString& c : shortcutsIn(entry)) {
        if (combos.contains(normalizedCombo(c))) score += 3;
    }
    return score;
}

QStringList OfflineAnswerer::retell(const Reference& reference)
{
    static const QRegularExpression shortcutLine(QStringLiteral("^快捷键(?:[：:]|是)\\s*(.+)$"));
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

    QStringList told = steps.isEmpty() ? prose.mid(0, kMostSteps) : prose.mid(0, 1);
    for (int i = 0; i < qMin(kMostSteps, int(steps.size())); ++i)
        told << ordinals[i] + steps[i];

    const QString title = spokenTitle(reference.title);
    if (!keys.isEmpty()) {
        const QString lead = title.isEmpty() ? QString() : title + QStringLiteral("，");
        told.prepend(sentence(lead + QStringLiteral("快捷键是 ") + keys));
    } else if (!title.isEmpty() && told.size() == 1 && steps.isEmpty()) {
        told.first() = sentence(title + QStringLiteral("：") + told.first());
    } else if (!title.isEmpty()) {
        // Make sure the keys are said even when the retold part leaves them out.
        const QStringList combos = shortcutsIn(reference.body);
        const QString said = told.join(QString());
        const bool keysMissing = !combos.isEmpty() && std::none_of(combos.begin(), combos.end(),
                                                                   [&](const QString& c) { return said.contains(c); });
        told.prepend(sentence(keysMissing ? title + QStringLiteral("：按 ") + combos.first() : title));
    }
    told.removeAll(QString());
    return told;
}

QStringList OfflineAnswerer::compose(const QList<RequestDecoding::ChatTurn>& turns)
{
    QString message;
    for (auto it = turns.crbegin(); it != turns.crend(); ++it) {
        if (it->role == QLatin1String("user") && !it->content.trimmed().isEmpty()) {
            message = it->content;
            break;
        }
    }
    const Prompt prompt = read(message);
    const Reference* best = nullptr;
    int bestScore = -1;
    for (const Reference& r : prompt.references) {
        const int s = relevance(prompt.question, r);
        if (s > bestScore) { // ties keep the earlier entry: the client lists the best first
            bestScore = s;
            best = &r;
        }
    }
    // The client's own search already judged its entries to fit; a loosely
    // written message needs some overlap with the question.
    constexpr int kLeastOverlap = 2;
    const bool fits = best && !prompt.question.isEmpty() && (prompt.framed || bestScore >= kLeastOverlap);
    const QStringList told = fits ? retell(*best) : QStringList();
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
