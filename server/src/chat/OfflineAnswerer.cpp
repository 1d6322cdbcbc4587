#include "chat/OfflineAnswerer.h"

#include <QRegularExpression>
#include <QSet>

namespace {

const QRegularExpression& comboPattern()
{
    // Modifiers (words or symbols), joined by "+" or nothing, then one key.
    static const QRegularExpression re(
        QStringLiteral("(?:(?:Command|Cmd|Control|Ctrl|Option|Opt|Alt|Shift|Fn|⌘|⌃|⌥|⇧)\\s*[+＋]?\\s*)+"
                       "(?:F\\d{1,2}|Space|Tab|Return|Enter|Esc|Escape|Delete|Backspace|空格键|空格|回车键|回车|"
                       "[上下左右]方向键|方向键|[↑↓←→]|[A-Za-z0-9]|[`\\-=\\[\\];',./])(?![A-Za-z])"),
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

QString sentence(QString s)
{
    s = s.trimmed();
    while (!s.isEmpty() && QStringLiteral("，,；;：:、").contains(s.back()))
        s.chop(1);
    if (s.isEmpty()) return s;
    if (s.size() > 80) s = s.left(80);
    if (!QStringLiteral("。！？.!?").contains(s.back())) s += QStringLiteral("。");
    return s;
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

QString OfflineAnswerer::question(const QString& message)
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

QStringList OfflineAnswerer::entries(const QString& message)
{
    const QString asked = question(message);
    QStringList out;
    QString current;
    auto flush = [&] {
        const QString e = current.trimmed();
        // A heading such as "相关快捷键：" introduces entries; it is not one.
        const bool heading = e.endsWith(QStringLiteral("：")) || e.endsWith(QLatin1Char(':'));
        if (!e.isEmpty() && !heading && (!shortcutsIn(e).isEmpty() || e.contains(QStringLiteral("快捷键")))) {
            out << e;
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
        } else if (!current.isEmpty() && shortcutsIn(line).isEmpty()) {
            current += QLatin1Char('\n') + line; // the entry's next line
        } else {
            flush();
            current = line;
        }
    }
    flush();
    return out;
}

int OfflineAnswerer::relevance(const QString& question, const QString& entry)
{
    // Shared pairs count double; single characters catch "截屏" against "截取屏幕".
    int score =
        2 * int((terms(question) & terms(entry)).size()) + int((characters(question) & characters(entry)).size());
    QSet<QString> asked;
    for (const QString& c : shortcutsIn(question))
        asked.insert(normalizedCombo(c));
    for (const QString& c : shortcutsIn(entry)) {
        if (asked.contains(normalizedCombo(c))) score += 3;
    }
    return score;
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
    const QString asked = question(message);
    QString best;
    int bestScore = 0;
    for (const QString& e : entries(message)) {
        const int s = relevance(asked, e);
        if (s > bestScore) {
            bestScore = s;
            best = e;
        }
    }
    if (bestScore < 2) {
        return {
            QStringLiteral("这个问题我不太确定。"),
            QStringLiteral("你可以打开正在用的软件，在屏幕顶部的菜单里找到对应的命令，命令右边标着的就是它的快捷键。")};
    }

    // "标题：说明" or a plain description; steps are its clauses.
    QString title;
    QString body = best;
    static const QRegularExpression titleSplit(QStringLiteral("^([^：:\\n]{1,30})[：:](.+)$"),
                                               QRegularExpression::DotMatchesEverythingOption);
    if (const auto m = titleSplit.match(best); m.hasMatch()) {
        title = m.captured(1).trimmed();
        body = m.captured(2).trimmed();
    }
    QStringList clauses;
    static const QRegularExpression clauseEnd(QStringLiteral("[。；;！!\\n]|，(?:然后|再|接着)"));
    for (const QString& part : body.split(clauseEnd, Qt::SkipEmptyParts)) {
        const QString s = sentence(part);
        if (!s.isEmpty()) clauses << s;
    }
    QStringList out;
    const QStringList combos = shortcutsIn(best);
    if (clauses.size() <= 1) {
        const QString only = clauses.value(0);
        out << (title.isEmpty() ? only : sentence(title + QStringLiteral("：") + only));
    } else {
        if (!title.isEmpty()) {
            const bool comboMissing = !combos.isEmpty() && !body.contains(combos.first());
            out << sentence(comboMissing ? title + QStringLiteral("：按 ") + combos.first() : title);
        }
        static const QStringList ordinals{QStringLiteral("第一步，"), QStringLiteral("第二步，"),
                                          QStringLiteral("第三步，")};
        for (int i = 0; i < qMin(3, int(clauses.size())); ++i)
            out << ordinals[i] + clauses[i];
    }
    out.removeAll(QString());
    return out;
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
