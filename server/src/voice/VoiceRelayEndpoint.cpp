#include "voice/VoiceRelayEndpoint.h"

#include "service/ServerLog.h"

#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>

namespace {

// One relayed connection; a child of the client's socket, so it ends with it.
class Relay : public QObject {
public:
    Relay(QWebSocket* client, const VoiceRelayEndpoint::Settings& settings)
        : QObject(client), m_client(client), m_settings(settings),
          m_upstream(QString(), QWebSocketProtocol::VersionLatest)
    {
        client->setMaxAllowedIncomingMessageSize(quint64(settings.maxMessageBytes));
        m_upstream.setMaxAllowedIncomingMessageSize(quint64(settings.maxMessageBytes));

        connect(client, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& frame) {
            if (m_done) return;
            if (m_upstreamOpen) return void(m_upstream.sendBinaryMessage(frame));
            m_waiting << frame;
            m_waitingBytes += frame.size();
            if (m_waitingBytes > m_settings.maxWaitingBytes) fail(QStringLiteral("等待转发的数据太多"));
        });
        connect(client, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
            if (m_upstreamOpen) m_upstream.sendTextMessage(text);
        });
        connect(client, &QWebSocket::disconnected, this, [this] {
            m_done = true;
            m_upstream.close(QWebSocketProtocol::CloseCodeNormal);
            m_client->deleteLater();
        });

        connect(&m_upstream, &QWebSocket::connected, this, [this] {
            m_connectTimer.stop();
            m_upstreamOpen = true;
            for (const QByteArray& frame : std::as_const(m_waiting))
                m_upstream.sendBinaryMessage(frame);
            m_waiting.clear();
            m_waitingBytes = 0;
        });
        connect(&m_upstream, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& frame) {
            if (m_done) return;
            m_client->sendBinaryMessage(frame);
            cutIfUnread();
        });
        connect(&m_upstream, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
            if (m_done) return;
            m_client->sendTextMessage(text);
            cutIfUnread();
        });
        connect(&m_upstream, &QWebSocket::disconnected, this, [this] {
            if (!m_upstreamOpen) return fail(m_upstream.errorString());
            if (m_done) return;
            m_done = true;
            // The service's own close code reaches the client.
            m_client->close(m_upstream.closeCode(), m_upstream.closeReason());
        });
        connect(&m_upstream, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                [this](QAbstractSocket::SocketError) {
                    if (!m_upstreamOpen) fail(m_upstream.errorString());
                });

        m_connectTimer.setSingleShot(true);
        connect(&m_connectTimer, &QTimer::timeout, this, [this] { fail(QStringLiteral("连接超时")); });
        m_connectTimer.start(settings.connectTimeoutMs);

        QNetworkRequest request(settings.url);
        for (const auto& [name, value] : settings.headers)
            request.setRawHeader(name, value);
        // The service tells its connections apart by this id, in its logs too.
        request.setRawHeader("X-Api-Connect-Id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8());
        m_upstream.open(request);
    }

    ~Relay() override
    {
        // The upstream socket goes before QObject's own clean-up would cut its signals.
        QObject::disconnect(&m_upstream, nullptr, this, nullptr);
    }

private:
    void cutIfUnread()
    {
        if (m_client->bytesToWrite() <= m_settings.maxUnsentBytes) return;
        m_done = true;
        m_connectTimer.stop();
        ServerLog::log(QStringLiteral("语音%1转发中断：客户端不读取数据，未发出 %2 字节")
                           .arg(m_settings.name)
                           .arg(m_client->bytesToWrite()));
        m_upstream.abort();
        // Closing the client's socket ends its session and frees its place.
        m_client->abort();
    }

    void fail(const QString& why)
    {
        if (m_done) return;
        m_done = true;
        m_connectTimer.stop();
        ServerLog::log(QStringLiteral("语音%1转发失败：%2").arg(m_settings.name, why));
        if (m_settings.failureFrame)
            m_client->sendBinaryMessage(
                m_settings.failureFrame(QStringLiteral("云端语音服务暂时连不上，请稍后再试。")));
        m_client->close(QWebSocketProtocol::CloseCodeBadOperation);
        m_upstream.abort();
    }

    QWebSocket* m_client;
    const VoiceRelayEndpoint::Settings m_settings;
    QWebSocket m_upstream;
    QTimer m_connectTimer;
    QList<QByteArray> m_waiting;
    qint64 m_waitingBytes = 0;
    bool m_upstreamOpen = false;
    bool m_done = false;
};

} // namespace

void VoiceRelayEndpoint::accept(QWebSocket* socket, const AuthUser&)
{
    new Relay(socket, m_settings);
}

QList<std::pair<QByteArray, QByteArray>>
VoiceRelayEndpoint::serviceHeaders(const QString& appKey, const QString& accessKey, const QString& resourceId)
{
    return {
        {"X-Api-App-Key", appKey.toUtf8()},
        {"X-Api-Access-Key", accessKey.toUtf8()},
        {"X-Api-Resource-Id", resourceId.toUtf8()},
    };
}
