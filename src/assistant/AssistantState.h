#pragma once

#include <QString>

// What the assistant is doing, shown by the main window and the tray icon.
// A small value: `failed` carries the message shown to the user; two states
// are equal when their kinds are equal and, for `failed`, their messages too.
class AssistantState {
public:
    enum class Kind { idle, listening, generating, speaking, failed };

    AssistantState() = default; // idle

    static AssistantState idle() { return AssistantState(Kind::idle); }
    static AssistantState listening() { return AssistantState(Kind::listening); }
    static AssistantState generating() { return AssistantState(Kind::generating); }
    static AssistantState speaking() { return AssistantState(Kind::speaking); }
    static AssistantState failed(QString message) { return AssistantState(Kind::failed, std::move(message)); }

    Kind kind() const { return m_kind; }
    bool isFailed() const { return m_kind == Kind::failed; }
    // The failure message; empty for every other state.
    const QString& message() const { return m_message; }

    friend bool operator==(const AssistantState& a, const AssistantState& b)
    {
        return a.m_kind == b.m_kind && a.m_message == b.m_message;
    }
    friend bool operator!=(const AssistantState& a, const AssistantState& b) { return !(a == b); }

private:
    explicit AssistantState(Kind kind, QString message = {}) : m_kind(kind), m_message(std::move(message)) {}

    Kind m_kind = Kind::idle;
    QString m_message; // only for failed
};
