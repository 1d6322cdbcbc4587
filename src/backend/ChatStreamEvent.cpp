#include "backend/ChatStreamEvent.h"

#include "backend/BackendJson.h"

std::optional<ChatStreamEvent> ChatStreamEvent::decode(const QByteArray& json)
{
    const auto object = BackendJson::object(json);
    if (!object) return std::nullopt;
    BackendJson::Reader reader(*object);
    ChatStreamEvent event;
    event.delta = reader.optionalString(QStringLiteral("delta"));
    event.done = reader.optionalBool(QStringLiteral("done"));
    event.answer = reader.optionalString(QStringLiteral("answer"));
    event.error = reader.optionalString(QStringLiteral("error"));
    if (!reader.ok()) return std::nullopt;
    return event;
}

std::optional<ChatStreamEvent> ChatStreamEvent::fromLine(const QByteArray& line)
{
    if (!line.startsWith("data:")) return std::nullopt;
    qsizetype begin = 5;
    qsizetype end = line.size();
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (begin < end && blank(line.at(begin)))
        ++begin;
    while (end > begin && blank(line.at(end - 1)))
        --end;
    return decode(line.mid(begin, end - begin));
}
