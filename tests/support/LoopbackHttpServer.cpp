#include "support/LoopbackHttpServer.h"

#include <QTimer>

std::optional<QByteArray> LoopbackHttpServer::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return std::nullopt;
}

void LoopbackHttpServer::Connection::write(const QByteArray& bytes)
{
    if (!m_socket) return;
    m_socket->write(bytes);
    m_socket->flush();
}

void LoopbackHttpServer::Connection::writeAfter(int ms, const QByteArray& bytes)
{
    if (!m_socket) return;
    QTimer::singleShot(ms, m_socket, [this, bytes] { write(bytes); });
}

void LoopbackHttpServer::Connection::close()
{
    if (m_socket) m_socket->disconnectFromHost();
}

void LoopbackHttpServer::Connection::closeAfter(int ms)
{
    if (!m_socket) return;
    QTimer::singleShot(ms, m_socket, [this] { close(); });
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : m_handler(std::move(handler))
{
    m_server.listen(QHostAddress::LocalHost, 0);
    m_port = m_server.serverPort();
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            auto handled = std::make_shared<bool>(false);
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, handled] {
                *buffer += socket->readAll();
                if (*handled) return;
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0) return;
                Request request;
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                request.method = first.value(0);
                request.path = first.value(1);
                qsizetype length = 0;
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    if (colon < 0) continue;
                    const QByteArray name = lines[i].left(colon).trimmed();
                    const QByteArray value = lines[i].mid(colon + 1).trimmed();
                    request.headers.append({name, value});
                    if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
                }
                if (buffer->size() < end + 4 + length) return;
                request.body = buffer->mid(end + 4, length);
                *handled = true;
                requests.append(request);
                auto connection = std::make_shared<Connection>(socket);
                connections.append(connection);
                m_handler(request, connection);
            });
        }
    });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    stop();
}

QUrl LoopbackHttpServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

void LoopbackHttpServer::stop()
{
    m_server.close();
    for (const auto& connection : connections)
        connection->close();
}

QByteArray LoopbackHttpServer::reply(int status, const QByteArray& body,
                                     const QList<std::pair<QByteArray, QByteArray>>& headers)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n";
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return out;
}

QByteArray LoopbackHttpServer::streamHead(int status, const QList<std::pair<QByteArray, QByteArray>>& headers)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n";
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    return out + "Content-Type: text/event-stream\r\nConnection: close\r\n\r\n";
}
