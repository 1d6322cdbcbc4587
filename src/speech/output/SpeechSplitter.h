#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Cuts a streamed answer into speakable pieces: a piece ends at a full-width
// sentence end, or at a comma once the piece holds at least `commaThreshold`
// non-whitespace characters. Characters are grapheme clusters, compared by
// canonical equivalence, so a decomposed sequence still matches its mark.
struct SpeechSplitter {
    QString tail;
    int commaThreshold = 20;

    // Adds a fragment; returns the pieces cut off, in order, each exactly as
    // it stood in the text (leading line breaks included).
    QStringList append(const QString& text);

    // The trimmed remainder, or nothing when only whitespace is left; empties
    // `tail` either way.
    std::optional<QString> finish();
};
