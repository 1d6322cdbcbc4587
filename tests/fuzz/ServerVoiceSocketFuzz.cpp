// The server's voice sockets as a client reaches them: the real HttpServer,
// VoiceGateway (bearer token checked against a real token store, the
// WebSocket server, the per-user count) and VoiceSocket, over a connected
// socket pair fed in pieces of random sizes. Behind "/v1/voice/asr" is the
// test recogniser's endpoint; behind "/v1/voice/tts" a SynthesisSession wired
// to the socket as the local voice does it, with an engine that answers on
// the next turn of the event loop (espeak-ng's worker processes would make
// runs unrepeatable).
//
// Input: byte 0 steers, the rest is what the client sends.
//   bit 0: "/v1/voice/asr" instead of "/v1/voice/tts"
//   bit 1: the rest is everything the client sends, handshake included;
//          otherwise a valid handshake with a valid token goes first and,
//          once the server has answered it:
//   bit 2: the rest is messages that the client frames (masked, a 2-byte
//          big-endian length, then the frame's first header byte and its
//          payload); otherwise the rest is sent as it is
//   bit 3: framed messages use the 64-bit length form
//   bit 4: the client closes its sending side before it goes
//   bits 5-7: seed the split sizes
// Whatever arrives: a valid handshake is accepted; the server's frames are
// unmasked, well formed and readable by the desktop client; nothing follows
// its close frame; no message over the limit reaches a session; the bytes
// waiting to be sent stay bounded; and once the client is gone, the
// connection, the user's voice socket and the session have given back their
// places.
#include "auth/AuthService.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/SocketPairClient.h"
#include "http/HttpServer.h"
#include "mail/Mailer.h"
#include "speech/output/VolcengineBidirectionalTTSProtocol.h"
#include "speech/recognition/ASRProtocol.h"
#include "storage/Database.h"
#include "storage/RateLimiter.h"
#include "voice/SynthesisSession.h"
#include "voice/TestTranscriptEndpoint.h"
#include "voice/VoiceGateway.h"
#include "voice/VoiceSocket.h"

#include <QPointer>
#include <QWebSocket>

#include <cstdint>
#include <memory>

using FuzzSupport::check;

namespace P = VolcengineBidirectionalTTSProtocol;

namespace {

const QString kSpeechPath = QStringLiteral("/v1/voice/tts");
const QString kRecognitionPath = QStringLiteral("/v1/voice/asr");
const QByteArray kToken = "fuzz-token";
const QString kUser = QStringLiteral("u-fuzz");
const QString kTranscript = QStringLiteral("打开访达");
constexpr qint64 kSpeechMessageBytes = 1024;
constexpr qint64 kSpeechUnsentBytes = 8192;

// One signed-in user, made once: opening the database is slow, and nothing
// on these paths writes to it.
AuthService& accounts()
{
    struct Accounts {
        Database database{DatabaseConfig::parse(QStringLiteral("sqlite::memory:")).value()};
        RateLimiter limiter{database, systemClock()};
        DevelopmentMailer mailer;
        AuthService auth{database, limiter, mailer, systemClock(), {}};
        Accounts()
        {
            check(database.open().ok());
            check(database
                      .exec(QStringLiteral("INSERT INTO users (id, email, created_at) VALUES (?, ?, ?)"),
                            {kUser, QStringLiteral("fuzz@example.com"), QStringLiteral("2024-01-01T00:00:00Z")})
                      .has_value());
            check(database
                      .exec(QStringLiteral("INSERT INTO access_tokens (token_hash, user_id, created_at, expires_at) "
                                           "VALUES (?, ?, 0, ?)"),
                            {AuthService::hashed(kToken), kUser, qint64(4102444800)})
                      .has_value());
        }
    };
    static Accounts* instance = new Accounts;
    return instance->auth;
}

// "/v1/voice/tts": the local voice's wiring of socket and session, with
// small limits so that inputs of a few kilobytes reach them.
class InstantSpeechEndpoint : public VoiceSocketEndpoint {
public:
    int sessions = 0; // tickets held
    int sentences = 0;
    int accepted = 0;

    void accept(QWebSocket* socket, const AuthUser&) override
    {
        ++accepted;
        VoiceSocket::Limits limits;
        limits.maxMessageBytes = kSpeechMessageBytes;
        limits.maxUnsentBytes = kSpeechUnsentBytes;
        limits.everyMessageCounts = false;
        QPointer<VoiceSocket> link = new VoiceSocket(socket, limits);
        auto session = std::make_shared<SynthesisSession>(QStringLiteral("conn"));
        std::weak_ptr<SynthesisSession> weak = session;
        auto job = std::make_shared<std::optional<SynthesisSession::Job>>();

        session->send = [link](const QByteArray& frame) {
            if (!link) return;
            link->send(frame);
            // Bounded: the engine stops while the socket is full, and a
            // session adds at most a sentence's frames to that.
            check(link->unsentBytes() <= kSpeechUnsentBytes + 4 * (SynthesisSession::kMaxChunkBytes + 8192));
        };
        session->close = [link](int code) { link->close(code); };
        session->onActivity = [link] { link->touch(); };
        session->admitSession = [this]() -> std::shared_ptr<void> {
            if (sessions > 0) return nullptr; // one at a time: the busy answer gets its turn
            ++sessions;
            return std::shared_ptr<int>(new int(0), [this](int* p) {
                --sessions;
                delete p;
            });
        };
        session->admitSentence = [this] { return ++sentences % 7 != 0; };
        // Audio in chunks while the socket has room, then the sentence ends.
        auto speak = std::make_shared<std::function<void()>>();
        *speak = [weak, link, job] {
            const auto s = weak.lock();
            if (!s || !link || !*job) return;
            if (link->isFull()) return; // onDrained goes on
            const qsizetype bytes = (*job)->text.size() * 311 % 30000;
            const bool fails = (*job)->text.size() % 5 == 4;
            job->reset();
            for (qsizetype at = 0; at < bytes && !link->isFull(); at += SynthesisSession::kMaxChunkBytes)
                s->audio(QByteArray(std::min(SynthesisSession::kMaxChunkBytes, bytes - at), 'p'));
            s->sentenceDone(fails ? Result<Unit, QString>::failure(QStringLiteral("engine"))
                                  : Result<Unit, QString>::success(Unit{}));
        };
        session->synthesize = [job, speak, link](const SynthesisSession::Job& next) {
            check(!*job); // one sentence at a time
            check(!next.text.isEmpty() && next.text.size() <= SynthesisSession::kMaxSentenceCharacters);
            *job = next;
            QMetaObject::invokeMethod(
                link.data(), [speak] { (*speak)(); }, Qt::QueuedConnection);
        };
        session->cancelSynthesis = [job] { job->reset(); };
        link->onDrained = [speak] { (*speak)(); };
        link->onClosed = [session] { session->abandon(); };
        link->onBinary = [session](const QByteArray& frame) {
            check(frame.size() <= kSpeechMessageBytes);
            session->receive(frame);
        };
        link->onText = [session] { session->receiveText(); };
    }
};

// A client frame: masked, the shortest length form or the 64-bit one.
QByteArray clientFrame(uint8_t first, const QByteArray& payload, bool wide, uint32_t mask)
{
    QByteArray out(1, char(first));
    const quint64 n = quint64(payload.size());
    if (n < 126 && !wide) {
        out += char(0x80 | n);
    } else if (n < 65536 && !wide) {
        out += char(0x80 | 126);
        out += char(n >> 8);
        out += char(n);
    } else {
        out += char(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            out += char(n >> shift);
    }
    const char key[4] = {char(mask >> 24), char(mask >> 16), char(mask >> 8), char(mask)};
    out.append(key, 4);
    for (qsizetype i = 0; i < payload.size(); ++i)
        out += char(payload[i] ^ key[i % 4]);
    return out;
}

QByteArray handshake(const QString& path)
{
    return "GET " + path.toUtf8() +
           " HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
           "Authorization: Bearer " +
           kToken + "\r\n\r\n";
}

// What the server sent after its 101: frames a client can read, each
// message readable by the desktop program's own decoder, nothing after the
// close frame. A last frame may be cut short (an aborted connection).
void checkServerFrames(const QByteArray& bytes, bool recognition)
{
    const auto readable = [recognition](const QByteArray& message) {
        if (!recognition) return P::parse(message).has_value();
        const auto response = ASRProtocol::parseResponse(message);
        // Refusals are the service's own error responses, never unreadable frames.
        return response.ok() ||
               (response.error().asrError() && response.error().asrError()->kind() == ASRError::Kind::server);
    };
    QByteArray message;
    bool inMessage = false;
    bool closed = false;
    qsizetype at = 0;
    while (at < bytes.size()) {
        check(!closed);
        if (bytes.size() - at < 2) return;
        const auto b0 = uint8_t(bytes[at]), b1 = uint8_t(bytes[at + 1]);
        const bool fin = b0 & 0x80;
        const int opcode = b0 & 0x0F;
        check((b0 & 0x70) == 0 && (b1 & 0x80) == 0);
        quint64 length = b1 & 0x7F;
        qsizetype header = 2;
        if (length >= 126) {
            const int extra = length == 126 ? 2 : 8;
            if (bytes.size() - at < 2 + extra) return;
            length = 0;
            for (int i = 0; i < extra; ++i)
                length = (length << 8) | uint8_t(bytes[at + 2 + i]);
            header += extra;
        }
        if (quint64(bytes.size() - at - header) < length) return;
        const QByteArray payload = bytes.mid(at + header, qsizetype(length));
        at += header + qsizetype(length);
        if (opcode >= 8) {
            check(fin && length <= 125 && (opcode == 8 || opcode == 9 || opcode == 10));
            if (opcode == 8) {
                check(payload.size() != 1);
                closed = true;
            }
            continue;
        }
        // The server speaks in binary messages only.
        check(opcode == 2 ? !inMessage : (opcode == 0 && inMessage));
        message += payload;
        inMessage = !fin;
        if (fin) {
            check(readable(message));
            message.clear();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    FuzzSupport::application();
    AuthService& auth = accounts();
    const uint8_t steer = data[0];
    const bool recognition = steer & 1;
    const bool ownHandshake = steer & 2;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    uint32_t random = 0x85ebca6bu ^ (uint32_t(steer >> 5) * 2654435761u);
    QByteArray frames;
    if (ownHandshake) {
        frames = rest;
    } else if (steer & 4) {
        for (const QByteArray& message : FuzzSupport::frames(data + 1, size - 1)) {
            if (message.isEmpty()) continue;
            random = random * 1664525u + 1013904223u;
            frames += clientFrame(uint8_t(message[0]), message.mid(1), steer & 8, random);
        }
    } else {
        frames = rest;
    }

    FuzzSupport::SocketPairClient client;
    auto speech = std::make_shared<InstantSpeechEndpoint>();
    {
        HttpServer server;
        VoiceGateway gateway(auth);
        gateway.setEndpoint(kSpeechPath, speech);
        gateway.setEndpoint(kRecognitionPath, std::make_shared<TestTranscriptEndpoint>(kTranscript));
        gateway.registerRoutes(server, {kRecognitionPath, kSpeechPath});

        QTcpSocket* socket = client.takeServerSocket();
        QPointer<QTcpSocket> transport = socket;
        server.serve(socket);
        const auto open = [&] { return !transport.isNull() && transport->isOpen(); };
        if (!ownHandshake) {
            // As a client does: the frames only once the server has answered.
            client.sendInPieces(handshake(recognition ? kRecognitionPath : kSpeechPath), random, open);
            for (int i = 0; i < 8 && !client.received().contains("\r\n\r\n"); ++i)
                client.pump(1);
            check(client.received().startsWith("HTTP/1.1 101 "));
        }
        client.sendInPieces(frames, random ^ 0x5bd1e995u, open);
        if (steer & 16) client.shutdownWrite();
        client.pump(6);
        client.close();
        client.pump(4);
        check(server.openConnections() == 0);
        check(gateway.openSockets(kUser) == 0);
        check(speech->sessions == 0);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    check(speech->sessions == 0);

    const QByteArray& received = client.received();
    if (received.startsWith("HTTP/1.1 101 ")) {
        const qsizetype headEnd = received.indexOf("\r\n\r\n");
        check(headEnd > 0);
        if (!ownHandshake) check(received.left(headEnd).contains("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
        checkServerFrames(received.mid(headEnd + 4), speech->accepted == 0);
    }
    return 0;
}
