#pragma once

#include "speech/recognition/ASRProtocol.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QStringList>
#include <QWebSocket>
#include <QWebSocketServer>

#include <vector>

// Plays the backend's recognition relay: decodes every client frame, answers
// the configuration with an empty response, each audio segment with the text
// so far, and the last segment with the final text.
class RecognitionServer {
public:
    struct Received {
        ASRProtocol::Request request;
        qint64 atMs;
    };

    RecognitionServer() : m_server(QStringLiteral("asr"), QWebSocketServer::NonSecureMode)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        m_clock.start();
        QObject::connect(&m_server, &QWebSocketServer::newConnection, [this] {
            QWebSocket* peer = m_server.nextPendingConnection();
            path = peer->requestUrl().path();
            authorization = peer->request().rawHeader("Authorization");
            QObject::connect(peer, &QWebSocket::binaryMessageReceived, peer,
                             [this, peer](const QByteArray& data) { answer(peer, data); });
            QObject::connect(peer, &QWebSocket::disconnected, peer, [this, peer] {
                closeCode = peer->closeCode();
                peer->deleteLater();
            });
        });
    }

    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

    QString path;
    QByteArray authorization;
    std::vector<Received> received;
    QStringList decodeErrors;
    int closeCode = -1;
    bool closeAfterFirstAudio = false;
    bool answerAudio = true; // off: it hears nothing, and says so to the last segment

private:
    void answer(QWebSocket* peer, const QByteArray& data)
    {
        auto request = ASRProtocol::parseRequest(data);
        if (!request) {
            decodeErrors.append(request.error().description());
            return;
        }
        received.push_back({request.value(), m_clock.elapsed()});
        const auto& r = request.value();
        if (r.messageType == ASRProtocol::fullClientRequest) {
            peer->sendBinaryMessage(ASRProtocol::serverResponse({}, false, 1).value());
            return;
        }
        if (!answerAudio) {
            if (r.isLast()) peer->sendBinaryMessage(reply(QString(), true, r.sequence));
            return;
        }
        if (closeAfterFirstAudio) {
            peer->sendBinaryMessage(reply(QStringLiteral("半句话"), false, r.sequence));
            peer->close(QWebSocketProtocol::CloseCodeNormal);
            return;
        }
        ++m_segments;
        const QString text = r.isLast() ? QStringLiteral("打开终端。") : QStringLiteral("打开").left(m_segments);
        peer->sendBinaryMessage(reply(text, r.isLast(), r.sequence));
    }

    static QByteArray reply(const QString& text, bool isLast, qint32 seq)
    {
        return ASRProtocol::serverResponse(QJsonObject{{"result", QJsonObject{{"text", text}}}}, isLast, seq).value();
    }

    QWebSocketServer m_server;
    QElapsedTimer m_clock;
    int m_segments = 0;
};
