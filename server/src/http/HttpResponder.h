#pragma once

#include "http/HttpResponse.h"

#include <QByteArray>
#include <QPointer>

#include <functional>
#include <memory>

class HttpConnection;

// The answering side of one request. A handler may keep it and answer later
// (after a database, mail or upstream reply); once the client has gone every
// call is ignored and `onDisconnected` tells the handler to stop its work.
// Lives on the server's thread.
class HttpResponder : public std::enable_shared_from_this<HttpResponder> {
public:
    HttpResponder(HttpConnection* connection, bool headOnly, bool keepAlive, int versionMinor);
    ~HttpResponder();

    // A complete reply. Only the first reply of an exchange is sent.
    void send(const HttpResponse& response);

    // A reply whose body follows in pieces: chunked on HTTP/1.1, ended by
    // closing the connection on HTTP/1.0.
    void beginStream(int status, const QList<QPair<QByteArray, QByteArray>>& headers);
    void write(const QByteArray& piece);
    void finish();

    // Pieces written while held go to the socket together on release: one
    // send for a whole answer that is ready at once.
    void holdWrites() { m_held = true; }
    void releaseWrites();

    bool isConnected() const;
    bool hasResponded() const { return m_state != State::waiting; }
    // Bytes not yet sent (in the socket or still waiting here), for back-pressure.
    qint64 bytesPending() const;

    // At most this much is handed to the socket at once; the rest of a large
    // reply waits here until the client has read what came before.
    static constexpr qint64 kSocketHighWater = 256 * 1024;

    std::function<void()> onDisconnected;
    // Called while streaming whenever the socket has sent what was queued.
    std::function<void()> onDrained;

private:
    friend class HttpConnection;
    void connectionLost();
    void drained();
    void writeRaw(const QByteArray& bytes);
    void flush();
    // Ends the exchange once every byte has gone to the socket.
    void endExchange();

    enum class State { waiting, streaming, done };
    QPointer<HttpConnection> m_connection;
    bool m_headOnly;
    bool m_keepAlive;
    int m_versionMinor;
    bool m_chunked = false;
    State m_state = State::waiting;
    QByteArray m_outbox;
    qsizetype m_outboxSent = 0;
    bool m_endPending = false;
    bool m_held = false;
};
