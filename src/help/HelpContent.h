#pragma once

#include "help/HelpTopic.h"
#include "help/StyledText.h"

#include <QList>

// The help center's fixed topics, compiled into the program.
namespace HelpContent {

// The ordered topics, built once on first use and shared.
const QList<HelpTopic>& topics();

// Title, summary, the numbered steps under "处理步骤" and the note under
// "提示", each part left out when the topic has none.
StyledText attributedContent(const HelpTopic& topic);

// Every topic's title, summary, steps and note joined with single spaces.
QString searchableText(const QList<HelpTopic>& topics);

// The words the topics must mention, and those of them missing from `topics`.
const QStringList& requiredKeywords();
QStringList missingKeywords(const QList<HelpTopic>& topics);

} // namespace HelpContent
