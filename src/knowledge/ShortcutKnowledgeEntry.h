#pragma once

#include <QString>

// One entry of the shortcut knowledge file: a "### " heading and the text under it.
struct ShortcutKnowledgeEntry {
    QString title;
    QString body;

    bool operator==(const ShortcutKnowledgeEntry&) const = default;
};
