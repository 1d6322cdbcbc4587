#pragma once

#include "http/ChunkedDecoder.h"
#include "http/HttpParser.h"
#include "http/HttpResponse.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <optional>

class HttpServer;
class HttpResponder;
struct HttpRoute;

// One client connection: reads requests one at a time (bytes of a pipelined
// next request stay in the socket until the current reply is done), enforces
// the size and time limits, and hands each complete request to its route.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket* socket, HttpServer* server);
    ~HttpConnection() override;

    QTcpSocket* socket() const { return m_socket; }

private:
    friend class HttpResponder;
    void processIncoming();
    bool readHead();
    bool readBody();
    void dispatch();
    void exchangeFinished(bool keepAlive);
    void failAndClose(int status);
    void respondAndClose(const HttpResponse& response, bool headOnly);
    void close();
    void armTimer(int msec);
    // Starts counting the write time-out while bytes wait to be sent.
    void watchWrites();

    enum class Phase { head, body, handling, closing };
    QTcpSocket* m_socket;
    QPointer<HttpServer> m_server;
    QTimer m_timer;
    QTimer m_writeTimer; // runs while unsent bytes do not move
    Phase m_phase = Phase::head;
    std::optional<HttpParser::Head> m_head;
    const HttpRoute* m_route = nullptr;
    qint64 m_bodyLimit = 0;
    QByteArray m_body;
    std::optional<ChunkedDecoder> m_chunked;
    std::shared_ptr<HttpResponder> m_responder;
    bool m_inDispatch = false;
};
