#include "http/HttpResponder.h"

#include "http/HttpConnection.h"

namespace {
QByteArray statusLine(int versionMinor, int status)
{
    return "HTTP/1." + QByteArray::number(versionMinor) + ' ' + QByteArray::number(status) + ' ' +
           HttpResponse::reasonPhrase(status) + "\r\n";
}

bool hasHeader(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& lowerName)
{
    for (const auto& h : headers) {
        if (h.first.toLower() == lowerName) return true;
    }
    return false;
}

QByteArray headerBlock(const QList<QPair<QByteArray, QByteArray>>& headers)
{
    QByteArray out;
    for (const auto& h : headers)
        out += h.first + ": " + h.second + "\r\n";
    return out;
}
} // namespace

HttpResponder::HttpResponder(HttpConnection* connection, bool headOnly, bool keepAlive, int versionMinor)
    : m_connection(connection), m_headOnly(headOnly), m_keepAlive(keepAlive), m_versionMinor(versionMinor)
{
}

HttpResponder::~HttpResponder() = default;

bool HttpResponder::isConnected() const
{
    return m_connection && m_state != State::done;
}

qint64 HttpResponder::bytesPending() const
{
    const qint64 waiting = m_outbox.size() - m_outboxSent;
    return waiting + (m_connection && m_connection->socket() ? m_connection->socket()->bytesToWrite() : 0);
}

void HttpResponder::writeRaw(const QByteArray& bytes)
{
    if (!m_connection || !m_connection->socket()) return;
    if (m_outboxSent > 0 && m_outboxSent == m_outbox.size()) {
        m_outbox.clear();
        m_outboxSent = 0;
    }
    m_outbox += bytes;
    if (!m_held) flush();
}

void HttpResponder::releaseWrites()
{
    if (!m_held) return;
    m_held = false;
    flush();
    // An exchange that ended while held waits for the socket no longer.
    if (m_endPending && m_outbox.isEmpty()) endExchange();
}

void HttpResponder::flush()
{
    QTcpSocket* socket = m_connection ? m_connection->socket() : nullptr;
    if (!socket) return;
    constexpr qint64 kPiece = 64 * 1024;
    while (m_outboxSent < m_outbox.size() && socket->bytesToWrite() < kSocketHighWater) {
        const qint64 n = qMin<qint64>(kPiece, m_outbox.size() - m_outboxSent);
        socket->write(m_outbox.constData() + m_outboxSent, n);
        m_outboxSent += n;
    }
    if (m_outboxSent == m_outbox.size()) {
        m_outbox.clear();
        m_outboxSent = 0;
    }
    m_connection->watchWrites();
}

void HttpResponder::endExchange()
{
    if (!m_connection) return;
    if (!m_outbox.isEmpty()) {
        m_endPending = true; // drained() ends it
        return;
    }
    m_endPending = false;
    const QPointer<HttpConnection> connection = m_connection;
    connection->exchangeFinished(m_keepAlive);
}

void HttpResponder::send(const HttpResponse& response)
{
    if (m_state != State::waiting) return;
    m_state = State::done;
    if (!m_connection) return;
    QByteArray out = statusLine(m_versionMinor, response.status);
    out += headerBlock(response.headers);
    if (!hasHeader(response.headers, "content-length")) {
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    }
    out += m_keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    if (!m_headOnly) out += response.body;
    writeRaw(out);
    endExchange();
}

void HttpResponder::beginStream(int status, const QList<QPair<QByteArray, QByteArray>>& headers)
{
    if (m_state != State::waiting) return;
    m_state = State::streaming;
    if (!m_connection) return;
    QByteArray out = statusLine(m_versionMinor, status);
    out += headerBlock(headers);
    if (m_headOnly) {
        // No body follows a HEAD reply, so the exchange is over right away.
        out += m_keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        writeRaw(out);
        m_state = State::done;
        endExchange();
        return;
    }
    if (hasHeader(headers, "content-length")) {
        m_chunked = false; // the caller knows the size (a file download)
    } else if (m_versionMinor >= 1) {
        m_chunked = true;
        out += "Transfer-Encoding: chunked\r\n";
    } else {
        m_keepAlive = false; // HTTP/1.0: the end of the body is the end of the connection
    }
    out += m_keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    writeRaw(out);
}

void HttpResponder::write(const QByteArray& piece)
{
    if (m_state != State::streaming || piece.isEmpty() || !m_connection) return;
    if (m_chunked) {
        writeRaw(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
    } else {
        writeRaw(piece);
    }
}

void HttpResponder::finish()
{
    if (m_state != State::streaming) return;
    m_state = State::done;
    if (!m_connection) return;
    if (m_chunked) writeRaw("0\r\n\r\n");
    endExchange();
}

void HttpResponder::connectionLost()
{
    const bool wasOpen = m_state != State::done;
    m_connection = nullptr;
    m_state = State::done;
    if (wasOpen && onDisconnected) {
        auto callback = onDisconnected;
        callback();
    }
}

void HttpResponder::drained()
{
    if (!m_outbox.isEmpty()) {
        flush();
        if (!m_outbox.isEmpty()) return;
        if (m_endPending) return endExchange();
    }
    if (m_state == State::streaming && onDrained) {
        auto callback = onDrained;
        callback();
    }
}
