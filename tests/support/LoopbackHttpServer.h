#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// A hand-rolled HTTP/1.1 server on 127.0.0.1 for tests: every request is
// parsed (head and Content-Length body), recorded, and handed to the test's
// handler, which writes the raw reply bytes itself, so the test decides
// exactly how the reply is cut into chunks and when the connection ends.
class LoopbackHttpServer {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        std::optional<QByteArray> header(const QByteArray& name) const;
    };

    // The server's end of one connection.
    class Connection {
    public:
        explicit Connection(QTcpSocket* socket) : m_socket(socket) {}
        void write(const QByteArray& bytes);
        // Written `ms` from now (in the order scheduled).
        void writeAfter(int ms, const QByteArray& bytes);
        void close();
        void closeAfter(int ms);
        // The client went away (or we closed).
        bool closed() const { return !m_socket || m_socket->state() != QAbstractSocket::ConnectedState; }

    private:
        QPointer<QTcpSocket> m_socket;
    };

    using Handler = std::function<void(const Request&, std::shared_ptr<Connection>)>;

    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();

    QUrl url() const;
    quint16 port() const { return m_port; }
    // Stops listening and drops every connection.
    void stop();

    QList<Request> requests;
    QList<std::shared_ptr<Connection>> connections;

    // A complete reply with Content-Length, closing the connection after it.
    static QByteArray reply(int status, const QByteArray& body = {},
                            const QList<std::pair<QByteArray, QByteArray>>& headers = {});
    // The head of a reply whose body runs until the connection closes.
    static QByteArray streamHead(int status = 200, const QList<std::pair<QByteArray, QByteArray>>& headers = {});

private:
    Handler m_handler;
    QTcpServer m_server;
    quint16 m_port = 0;
};
