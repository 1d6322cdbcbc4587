#include "assistant/SpokenText.h"

namespace SpokenText {

QString clean(const QString& text)
{
    QString spoken = text;
    spoken.replace(QStringLiteral("⌘"), QStringLiteral(" Command "))
        .replace(QStringLiteral("⌥"), QStringLiteral(" Option "))
        .replace(QStringLiteral("⌃"), QStringLiteral(" Control "))
        .replace(QStringLiteral("⇧"), QStringLiteral(" Shift "))
        .replace(QStringLiteral("**"), QString())
        .replace(QStringLiteral("__"), QString());
    return spoken.trimmed();
}

} // namespace SpokenText
