#pragma once

#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

// A loopback TCP relay in front of the server that passes every byte on
// untouched (HTTP and WebSocket alike) and notes the development sign-in
// code the server sends back: the code a user reads off the login window.
class SniffingRelay {
public:
    explicit SniffingRelay(quint16 serverPort) : m_serverPort(serverPort)
    {
        QObject::connect(&m_listener, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* client = m_listener.nextPendingConnection())
                relay(client);
        });
        m_listener.listen(QHostAddress::LocalHost, 0);
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_listener.serverPort()); }
    // The last development code seen in a reply; empty until one came.
    QString devCode() const { return m_devCode; }
    // Everything clients sent through the relay so far, as text.
    QString sentToServer() const { return QString::fromUtf8(m_sent); }

private:
    void relay(QTcpSocket* client)
    {
        auto* server = new QTcpSocket(client);
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        QObject::connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        const auto forward = [this, client, server] {
            const QByteArray data = client->readAll();
            m_sent += data;
            server->write(data);
        };
        QObject::connect(client, &QTcpSocket::readyRead, server, [server, forward] {
            if (server->state() == QAbstractSocket::ConnectedState) forward();
        });
        QObject::connect(server, &QTcpSocket::connected, server, forward);
        QObject::connect(server, &QTcpSocket::readyRead, client, [this, client, server] {
            const QByteArray data = server->readAll();
            static const QRegularExpression code(QStringLiteral(R"re("devCode"\s*:\s*"(\d{6})")re"));
            if (const auto m = code.match(QString::fromUtf8(data)); m.hasMatch()) m_devCode = m.captured(1);
            client->write(data);
        });
        server->connectToHost(QHostAddress::LocalHost, m_serverPort);
    }

    quint16 m_serverPort;
    QTcpServer m_listener;
    QString m_devCode;
    QByteArray m_sent;
};
