#pragma once

#include "chat/ChatAnswerer.h"

#include <QNetworkAccessManager>
#include <QUrl>

// Relays the conversation to an OpenAI-compatible "chat/completions"
// endpoint with "stream": true and passes its deltas on as they come.
class OpenAIRelay : public ChatAnswerer {
public:
    struct Settings {
        QUrl baseUrl; // e.g. https://api.example.com/v1
        QString apiKey;
        QString model;
        int firstByteTimeoutMs = 30000; // also the longest silence while streaming
    };

    explicit OpenAIRelay(Settings settings);

    std::shared_ptr<ChatJob> answer(const QList<RequestDecoding::ChatTurn>& turns,
                                    std::shared_ptr<ChatSink> sink) override;

    static QUrl completionsUrl(const QUrl& base);

private:
    Settings m_settings;
    QNetworkAccessManager m_network;
};
