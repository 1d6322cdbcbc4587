#pragma once

#include <QString>

// A failure to save a secret, with the store's status code.
class KeychainError {
public:
    enum class Kind { unexpectedStatus };

    static KeychainError unexpectedStatus(qint32 status) { return KeychainError(status); }

    Kind kind() const { return Kind::unexpectedStatus; }
    qint32 status() const { return m_status; }
    QString description() const { return QStringLiteral("Keychain 错误：") + QString::number(m_status); }

    bool operator==(const KeychainError&) const = default;

private:
    explicit KeychainError(qint32 status) : m_status(status) {}
    qint32 m_status;
};
