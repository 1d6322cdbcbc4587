// The server's connection state machine as a client drives it: the real
// HttpServer and HttpConnection over a connected socket pair, the client's
// bytes arriving in pieces of random sizes. Heads, bodies (sized and
// chunked), keep-alive, pipelining, answers given later, streamed answers,
// the WebSocket hand-off and a client that stops sending half-way.
//
// Input: byte 0 steers (bit 0: the client closes its sending side at the
// end; bit 1: the "later" route answers only after everything was sent;
// bits 2-7 seed the split sizes), the rest is what the client sends.
// Whatever arrives, every reply starts with a status line, no handler sees a
// body over its route's limit, and an upgraded socket still holds its head.
#include "fuzz/FuzzSupport.h"
#include "fuzz/SocketPairClient.h"
#include "http/HttpConnection.h"
#include "http/HttpResponder.h"
#include "http/HttpServer.h"

#include <QPointer>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using FuzzSupport::check;

namespace {

constexpr qint64 kSmallBody = 64;
constexpr qint64 kBody = 4096;

void reply(const std::shared_ptr<HttpResponder>& responder, const QByteArray& body)
{
    HttpResponse response;
    response.addHeader("Content-Type", "text/plain");
    response.body = body;
    responder->send(response);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    FuzzSupport::application();
    const uint8_t steer = data[0];
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    FuzzSupport::SocketPairClient client;

    std::vector<std::shared_ptr<HttpResponder>> waiting;
    int upgrades = 0;
    {
        HttpServer::Options options;
        options.limits.maxHeadBytes = 2048;
        HttpServer server(options);
        const auto bounded = [](qint64 limit) {
            return [limit](const HttpRequest& request, const std::shared_ptr<HttpResponder>& responder) {
                check(request.body.size() <= limit);
                reply(responder, request.body);
            };
        };
        server.route("POST", QStringLiteral("/echo"), kBody, bounded(kBody));
        server.route("PUT", QStringLiteral("/echo"), kSmallBody, bounded(kSmallBody));
        server.routePrefix("GET", QStringLiteral("/files/"), 0, bounded(0));
        server.route("POST", QStringLiteral("/later"), kSmallBody,
                     [&](const HttpRequest& request, const std::shared_ptr<HttpResponder>& responder) {
                         check(request.body.size() <= kSmallBody);
                         if (steer & 2) {
                             waiting.push_back(responder);
                         } else {
                             QMetaObject::invokeMethod(
                                 &server, [responder] { reply(responder, "later"); }, Qt::QueuedConnection);
                         }
                     });
        server.route("GET", QStringLiteral("/stream"), 0,
                     [](const HttpRequest&, const std::shared_ptr<HttpResponder>& responder) {
                         responder->beginStream(200, {{"Content-Type", "text/plain"}});
                         responder->write("one ");
                         responder->write(QByteArray(3000, 'x'));
                         responder->finish();
                     });
        server.upgradeRoute(QStringLiteral("/ws"), [&](const HttpRequest& head, QTcpSocket* socket) {
            ++upgrades;
            // The head is still unread, for the WebSocket server that takes over.
            check(socket->peek(head.method.size()) == head.method);
            socket->deleteLater();
        });

        server.serve(client.takeServerSocket());
        const auto* accepted = server.findChild<HttpConnection*>();
        check(accepted && server.openConnections() == 1);
        QPointer<const HttpConnection> connection = accepted;

        client.sendInPieces(stream, 0x9e3779b9u ^ (uint32_t(steer >> 2) * 2654435761u),
                            [&] { return !connection.isNull(); });
        if (steer & 1) client.shutdownWrite();
        client.pump(4);
        for (const auto& responder : waiting)
            reply(responder, "late");
        client.pump(4);
        client.close();
        client.pump(2);
        // Every socket, upgraded or not, has given its place back.
        check(server.openConnections() == 0);
        // The server deletes whatever connection is left.
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    waiting.clear();

    // Every reply starts with a status line (after a possible 100 Continue).
    if (!client.received().isEmpty()) check(client.received().startsWith("HTTP/1."));
    check(upgrades <= 1);
    return 0;
}
