#pragma once

#include "voice/VoiceSocketEndpoint.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <utility>

// A voice path relayed to the cloud speech service: for every client
// connection one connection upstream, opened with the service's own
// credentials, and every frame passed on untouched in both directions. The
// client's frames that arrive before the service has answered wait (up to a
// bound). When the service cannot be reached, the client gets the failure
// frame of its protocol and a close, so it falls back at once. A client that
// does not read what the service sends cannot make the server hold it: the
// service cannot be paused, so past a bound of unsent bytes both connections
// are cut.
class VoiceRelayEndpoint : public VoiceSocketEndpoint {
public:
    struct Settings {
        QString name; // for the log: "识别" or "合成"
        QUrl url;
        QList<std::pair<QByteArray, QByteArray>> headers;
        // The frame that tells the client the service failed, with a Chinese text.
        std::function<QByteArray(const QString& message)> failureFrame;
        int connectTimeoutMs = 10000;
        qint64 maxWaitingBytes = 1024 * 1024;
        qint64 maxMessageBytes = 1024 * 1024;
        qint64 maxUnsentBytes = 1024 * 1024; // to the client
    };

    explicit VoiceRelayEndpoint(Settings settings) : m_settings(std::move(settings)) {}
    void accept(QWebSocket* socket, const AuthUser& user) override;

    // The cloud service's authentication headers: the app and access keys and
    // the resource. Every connection adds a fresh "X-Api-Connect-Id".
    static QList<std::pair<QByteArray, QByteArray>> serviceHeaders(const QString& appKey, const QString& accessKey,
                                                                   const QString& resourceId);

private:
    Settings m_settings;
};
