#include "app/InstanceChannel.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

// Commands are one short line; anything longer is not ours.
constexpr qint64 kMaxCommandLength = 64;

} // namespace

InstanceChannel::InstanceChannel(QObject* parent) : QObject(parent) {}

InstanceChannel::~InstanceChannel()
{
    if (m_server) m_server->close();
}

QString InstanceChannel::socketPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return folder + QStringLiteral("/voxbee.instance");
}

InstanceChannel::Delivery InstanceChannel::send(const QString& command, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs)) return Delivery::noInstance;
    socket.write(command.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(timeoutMs)) return Delivery::noInstance;
    // The receipt says the running program has taken the command; a program
    // that hangs or dies on the way counts as not running.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs)) return Delivery::noInstance;
    }
    return socket.readLine().trimmed() == "ok" ? Delivery::delivered : Delivery::noInstance;
}

bool InstanceChannel::listen(std::function<void(const QString&)> handler)
{
    const QString path = socketPath();
    // Somebody answers: a program is running already.
    {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(500)) return false;
    }
    // Nobody answers: whatever is left at the path is stale.
    QLocalServer::removeServer(path);
    m_handler = std::move(handler);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = m_server->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, client, [this, client] {
                if (!client->canReadLine()) {
                    if (client->bytesAvailable() > kMaxCommandLength) client->abort();
                    return;
                }
                const QString command = QString::fromUtf8(client->readLine(kMaxCommandLength + 1).trimmed());
                client->write("ok\n");
                client->flush();
                client->disconnectFromServer();
                if (m_handler) m_handler(command);
            });
        }
    });
    return true;
}
