#include "speech/output/SpeechSplitter.h"

#include <QTextBoundaryFinder>

namespace {

enum class Mark { none, sentenceEnd, comma };

Mark markOf(const QString& character)
{
    // Canonical equivalence: compare the composed forms.
    const QString c = character.normalized(QString::NormalizationForm_C);
    if (c.size() != 1) return Mark::none;
    switch (c.at(0).unicode()) {
    case 0x3002: // 。
    case 0xFF01: // ！
    case 0xFF1F: // ？
    case 0xFF1B: // ；
        return Mark::sentenceEnd;
    case 0xFF0C: // ，
    case 0x002C: // ,
        return Mark::comma;
    default:
        return Mark::none;
    }
}

bool isWhitespace(const QString& character)
{
    // A cluster is whitespace when its first code point is (as "\r\n" is).
    const char32_t first = character.isEmpty() ? 0 : character.toUcs4().value(0);
    return QChar::isSpace(first);
}

} // namespace

QStringList SpeechSplitter::append(const QString& text)
{
    tail += text;
    QStringList pieces;
    qsizetype pieceStart = 0;
    int counter = 0;

    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, tail);
    qsizetype start = 0;
    while (start < tail.size()) {
        qsizetype end = finder.toNextBoundary();
        if (end <= start) end = tail.size(); // no further boundary: the rest is one cluster
        const QString character = tail.mid(start, end - start);
        if (!isWhitespace(character)) ++counter;
        const Mark mark = markOf(character);
        if (mark == Mark::sentenceEnd || (mark == Mark::comma && counter >= commaThreshold)) {
            pieces.append(tail.mid(pieceStart, end - pieceStart));
            pieceStart = end;
            counter = 0;
        }
        start = end;
    }
    tail = tail.mid(pieceStart);
    return pieces;
}

std::optional<QString> SpeechSplitter::finish()
{
    const QString rest = tail.trimmed();
    tail.clear();
    if (rest.isEmpty()) return std::nullopt;
    return rest;
}
