#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// One event of the streamed answer.
struct ChatStreamEvent {
    std::optional<QString> delta;
    std::optional<bool> done;
    std::optional<QString> answer;
    std::optional<QString> error;

    // The event of one JSON payload; nothing when it is not such an event.
    static std::optional<ChatStreamEvent> decode(const QByteArray& json);
    // The event of one line of the stream. Lines that do not start with
    // "data:" (event names, ids, comments, blank lines) and data lines whose
    // payload is not an event (a closing [DONE], broken JSON) give nothing.
    static std::optional<ChatStreamEvent> fromLine(const QByteArray& line);

    bool operator==(const ChatStreamEvent&) const = default;
};
