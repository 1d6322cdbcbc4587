#pragma once

#include <QList>
#include <QString>

// Text in runs of one font size, weight and colour; the window turns it into
// its own rich text. Colours are the roles of the platform's palette.
struct StyledRun {
    enum class Weight { regular, medium, semibold };
    enum class Color { label, secondaryLabel, systemOrange };

    QString text;
    int pointSize = 13;
    Weight weight = Weight::regular;
    Color color = Color::label;

    friend bool operator==(const StyledRun&, const StyledRun&) = default;
};

using StyledText = QList<StyledRun>;

// The plain characters of a styled text.
inline QString plainText(const StyledText& text)
{
    QString out;
    for (const StyledRun& run : text)
        out += run.text;
    return out;
}
