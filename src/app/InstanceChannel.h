#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

// One running program per user session. The running program listens on a
// local socket in the user's runtime folder; a later launch (or
// `voxbee --toggle`) hands it one command and ends. A socket file left by a
// program that crashed does not block the next start.
class InstanceChannel : public QObject {
public:
    enum class Delivery { delivered, noInstance };

    static inline const QString showCommand = QStringLiteral("show");
    static inline const QString toggleCommand = QStringLiteral("toggle");

    explicit InstanceChannel(QObject* parent = nullptr);
    ~InstanceChannel() override;

    // $XDG_RUNTIME_DIR/voxbee.instance (Qt's runtime folder).
    static QString socketPath();

    // Hands `command` to the running program and waits for its receipt.
    // Needs an application object; blocks for at most `timeoutMs`.
    static Delivery send(const QString& command, int timeoutMs = 3000);

    // Starts listening; each received command is passed to `handler` on this
    // thread. False when another program is listening already or the socket
    // cannot be made.
    bool listen(std::function<void(const QString& command)> handler);

private:
    QLocalServer* m_server = nullptr;
    std::function<void(const QString&)> m_handler;
};
