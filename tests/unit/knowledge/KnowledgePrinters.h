#pragma once

#include "knowledge/ShortcutKnowledgeEntry.h"

#include <QString>

#include <ostream>

// Readable GoogleTest failure messages for the Qt values these tests compare.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const ShortcutKnowledgeEntry& entry, std::ostream* os)
{
    *os << "{" << entry.title.toStdString() << " | " << entry.body.toStdString() << "}";
}
