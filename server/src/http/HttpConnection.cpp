#include "http/HttpConnection.h"

#include "http/HttpResponder.h"
#include "http/HttpServer.h"

namespace {
constexpr qint64 kReadBufferBytes = 64 * 1024;
}

HttpConnection::HttpConnection(QTcpSocket* socket, HttpServer* server)
    : QObject(server), m_socket(socket), m_server(server)
{
    m_socket->setParent(this);
    // Bounded: a client that sends faster than we handle waits in the kernel.
    m_socket->setReadBufferSize(kReadBufferBytes);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::head && m_socket->bytesAvailable() == 0) {
            close(); // idle keep-alive connection
        } else if (m_phase == Phase::head || m_phase == Phase::body) {
            failAndClose(408);
        }
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::processIncoming);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        if (m_responder) {
            auto responder = std::move(m_responder);
            responder->connectionLost();
        }
        m_phase = Phase::closing;
        deleteLater();
    });
    m_writeTimer.setSingleShot(true);
    m_writeTimer.setInterval(m_server->options().writeTimeoutMs);
    connect(&m_writeTimer, &QTimer::timeout, this, [this] {
        // A client that does not read must not keep the reply in memory.
        if (m_socket && m_socket->bytesToWrite() > 0) m_socket->abort();
    });
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        // Held here: the exchange may end (and drop the responder) inside drained().
        if (const auto responder = m_responder; responder && m_socket->bytesToWrite() < kReadBufferBytes) {
            responder->drained();
        }
        if (!m_socket) return;
        if (m_socket->bytesToWrite() > 0) {
            m_writeTimer.start(); // progress: the time-out counts from now
        } else {
            m_writeTimer.stop();
        }
    });
    armTimer(m_server->options().firstByteTimeoutMs);
    QMetaObject::invokeMethod(this, &HttpConnection::processIncoming, Qt::QueuedConnection);
}

HttpConnection::~HttpConnection()
{
    if (m_responder) m_responder->connectionLost();
}

void HttpConnection::watchWrites()
{
    if (m_socket && m_socket->bytesToWrite() > 0 && !m_writeTimer.isActive()) m_writeTimer.start();
}

void HttpConnection::armTimer(int msec)
{
    m_timer.start(msec);
}

void HttpConnection::processIncoming()
{
    while (m_phase == Phase::head || m_phase == Phase::body) {
        if (m_phase == Phase::head && !readHead()) return;
        if (m_phase == Phase::body && !readBody()) return;
        if (m_phase == Phase::handling) dispatch();
    }
}

bool HttpConnection::readHead()
{
    if (!m_server) return false;
    const auto& limits = m_server->options().limits;
    // Peek rather than read: an upgrade request must stay unread for the
    // WebSocket server that takes the socket over.
    const QByteArray peeked = m_socket->peek(limits.maxHeadBytes + 1);
    if (peeked.isEmpty()) return false;
    if (!m_timer.isActive() || m_timer.interval() != m_server->options().requestTimeoutMs) {
        armTimer(m_server->options().requestTimeoutMs);
    }
    const qsizetype length = HttpParser::headLength(peeked);
    if (length < 0) {
        if (peeked.size() > limits.maxHeadBytes) failAndClose(431);
        return false;
    }
    auto parsed = HttpParser::parseHead(peeked.left(length), limits);
    if (const auto* failure = std::get_if<HttpParser::Failure>(&parsed)) {
        m_socket->read(length);
        failAndClose(failure->status);
        return false;
    }
    m_head = std::get<HttpParser::Head>(std::move(parsed));
    m_head->request.peer = m_socket->peerAddress();
    // A web page could reach a local server through a name it controls (DNS rebinding).
    if (const auto host = m_head->request.header("host"); host && !m_server->allowsHost(*host)) {
        m_socket->read(length);
        failAndClose(421);
        return false;
    }

    if (m_head->isWebSocketUpgrade) {
        if (const HttpUpgradeHandler* upgrade = m_server->upgradeHandler(m_head->request.path)) {
            m_timer.stop();
            m_phase = Phase::closing;
            disconnect(m_socket, nullptr, this, nullptr);
            QTcpSocket* socket = m_socket;
            socket->setParent(nullptr);
            socket->setReadBufferSize(0);
            m_socket = nullptr;
            const HttpRequest head = m_head->request;
            (*upgrade)(head, socket);
            deleteLater();
            return false;
        }
    }
    m_socket->read(length);

    const QByteArray method = m_head->request.method;
    const auto found = m_server->match(method, m_head->request.path);
    if (!found.route) {
        // The body (if any) is not read, so the connection cannot be reused.
        HttpResponse response = HttpResponse::error(found.pathKnown ? 405 : 404);
        if (found.pathKnown) response.addHeader("Allow", found.allowed);
        respondAndClose(response, method == "HEAD");
        return false;
    }
    m_route = found.route;
    m_bodyLimit = m_route->maxBodyBytes;
    if (m_head->framing == HttpParser::BodyFraming::contentLength && m_head->contentLength > m_bodyLimit) {
        failAndClose(413);
        return false;
    }
    if (m_head->expectsContinue && m_head->framing != HttpParser::BodyFraming::none) {
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    m_body.clear();
    m_chunked.reset();
    if (m_head->framing == HttpParser::BodyFraming::chunked) m_chunked.emplace(m_bodyLimit);
    m_phase = m_head->framing == HttpParser::BodyFraming::none ? Phase::handling : Phase::body;
    return true;
}

bool HttpConnection::readBody()
{
    if (m_chunked) {
        while (!m_chunked->isDone()) {
            const QByteArray peeked = m_socket->peek(kReadBufferBytes);
            if (peeked.isEmpty()) return false;
            const qsizetype used = m_chunked->feed(peeked);
            m_socket->read(used);
            if (m_chunked->failed()) {
                failAndClose(m_chunked->tooLarge() ? 413 : 400);
                return false;
            }
        }
        m_body = m_chunked->takeBody();
        m_chunked.reset();
    } else {
        const qint64 missing = m_head->contentLength - m_body.size();
        if (missing > 0) m_body += m_socket->read(missing);
        if (m_body.size() < m_head->contentLength) return false;
    }
    m_phase = Phase::handling;
    return true;
}

void HttpConnection::dispatch()
{
    m_timer.stop();
    HttpRequest request = std::move(m_head->request);
    m_head.reset();
    request.body = std::move(m_body);
    m_body.clear();
    const bool keepAlive = request.wantsKeepAlive();
    m_responder = std::make_shared<HttpResponder>(this, request.method == "HEAD", keepAlive, request.versionMinor);
    const auto responder = m_responder;
    const HttpRoute* route = m_route;
    m_route = nullptr;
    m_inDispatch = true;
    route->handler(request, responder);
    m_inDispatch = false;
    // A handler that answers later keeps the phase at "handling" until then.
}

void HttpConnection::exchangeFinished(bool keepAlive)
{
    m_responder.reset();
    if (!keepAlive) {
        close();
        return;
    }
    m_phase = Phase::head;
    armTimer(m_server ? m_server->options().idleTimeoutMs : 60000);
    if (!m_inDispatch) {
        // Not from inside processIncoming's loop: look at pipelined bytes on a fresh stack.
        QMetaObject::invokeMethod(this, &HttpConnection::processIncoming, Qt::QueuedConnection);
    }
}

void HttpConnection::failAndClose(int status)
{
    respondAndClose(HttpResponse::error(status), false);
}

void HttpConnection::respondAndClose(const HttpResponse& response, bool headOnly)
{
    m_timer.stop();
    m_phase = Phase::handling;
    // Held here as well: the reply ends the exchange, which drops m_responder.
    const auto responder =
        std::make_shared<HttpResponder>(this, headOnly, false, m_head ? m_head->request.versionMinor : 1);
    m_responder = responder;
    responder->send(response);
}

void HttpConnection::close()
{
    m_timer.stop();
    m_phase = Phase::closing;
    if (m_socket) {
        m_socket->disconnectFromHost(); // sends what is queued first
        watchWrites();
    }
}
