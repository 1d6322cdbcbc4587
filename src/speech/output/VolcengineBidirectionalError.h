#pragma once

#include <QString>

// Failures of the cloud voice. `transport` carries an error exactly as the
// socket reported it (receive, send or connection errors).
class VolcengineBidirectionalError {
public:
    enum class Kind { sessionFailed, connectionFailed, notConnected, unableToStart, closed, timeout, transport };

    static VolcengineBidirectionalError sessionFailed(QString message)
    {
        return {Kind::sessionFailed, std::move(message)};
    }
    static VolcengineBidirectionalError connectionFailed(QString message)
    {
        return {Kind::connectionFailed, std::move(message)};
    }
    static VolcengineBidirectionalError notConnected() { return {Kind::notConnected, {}}; }
    static VolcengineBidirectionalError unableToStart() { return {Kind::unableToStart, {}}; }
    static VolcengineBidirectionalError closed() { return {Kind::closed, {}}; }
    static VolcengineBidirectionalError timeout() { return {Kind::timeout, {}}; }
    static VolcengineBidirectionalError transport(QString message) { return {Kind::transport, std::move(message)}; }

    Kind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    QString description() const;

    bool operator==(const VolcengineBidirectionalError&) const = default;

private:
    VolcengineBidirectionalError(Kind kind, QString message) : m_kind(kind), m_message(std::move(message)) {}
    Kind m_kind;
    QString m_message;
};
