#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// One troubleshooting topic of the help center.
struct HelpTopic {
    QString title;
    QString summary;             // one sentence under the title
    QStringList steps;           // shown numbered from 1
    std::optional<QString> note; // shown as a highlighted tip
};
