#pragma once

#include <QString>

// One message of the conversation sent with a question.
struct ChatMessage {
    QString role;
    QString content;

    bool operator==(const ChatMessage&) const = default;
};
