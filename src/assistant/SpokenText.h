#pragma once

#include <QString>

// Answer text as it should be read aloud: key symbols become their names and
// Markdown emphasis markers disappear.
namespace SpokenText {

// "⌘" " Command ", "⌥" " Option ", "⌃" " Control ", "⇧" " Shift ", "**" and
// "__" removed; then trimmed at both ends. Empty means: nothing to speak.
QString clean(const QString& text);

} // namespace SpokenText
