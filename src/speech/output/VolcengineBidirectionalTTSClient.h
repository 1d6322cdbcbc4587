#pragma once

#include "platform/Cancelable.h"
#include "platform/Queue.h"
#include "platform/Scheduler.h"
#include "platform/WebSocket.h"
#include "speech/output/VolcengineBidirectionalError.h"
#include "speech/output/VolcengineBidirectionalTTSProtocol.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

// Where the relayed synthesis WebSocket lives and how to authenticate.
struct TTSEndpoint {
    QUrl url;
    HttpHeaders headers;
};
// The endpoint of the signed-in user, or nothing when not signed in.
using TTSEndpointProvider = std::function<std::optional<TTSEndpoint>()>;

// Speaks one answer with the cloud voice: sentences go up one by one over a
// single WebSocket, PCM (24 kHz, 16-bit mono) comes back chunk by chunk. Each
// session ends with exactly one of `onFinished` or `onError` (which hands back
// the sentences that never started playing), or silently after `cancel()`.
//
// Call the public operations from the main thread; every callback runs there
// and carries the token that `start` returned.
class VolcengineBidirectionalTTSClient : public std::enable_shared_from_this<VolcengineBidirectionalTTSClient> {
public:
    static std::shared_ptr<VolcengineBidirectionalTTSClient>
    create(TTSEndpointProvider endpoint, std::shared_ptr<WebSocketFactory> sockets, SerialQueueFactory& queues,
           std::shared_ptr<Scheduler> scheduler, std::shared_ptr<MainQueue> mainQueue);
    ~VolcengineBidirectionalTTSClient();

    std::function<void(const QUuid& token)> onSessionReady;
    std::function<void(const QByteArray& pcm, const QUuid& token)> onAudioChunk;
    std::function<void(const QString& sentence, const QUuid& token)> onSentenceEnd;
    std::function<void(const QUuid& token)> onFinished;
    std::function<void(const VolcengineBidirectionalError& error, const QStringList& unplayed, const QUuid& token)>
        onError;

    // Opens a session for a voice type id. Nothing (and no connection) when
    // there is no endpoint, i.e. the user is not signed in.
    std::optional<QUuid>
    start(const QString& speaker = QString::fromLatin1(VolcengineBidirectionalTTSProtocol::defaultSpeaker));
    // Hands over one sentence; blank text is ignored.
    void sendText(const QString& sentence);
    // No more sentences will come.
    void finish();
    // Ends the session; no callback of it is delivered afterwards.
    void cancel();

    // The sentences still to be heard when a session fails: those from the
    // first whose audio has neither started nor been synthesized.
    static QStringList unplayedSentences(const QStringList& sentTexts, int audioStartedCount, int synthesizedCount);

    static constexpr double connectTimeoutSeconds = 60;
    static constexpr double watchdogSeconds = 10;
    static constexpr double finishCheckDelaySeconds = 1.5;

private:
    VolcengineBidirectionalTTSClient(TTSEndpointProvider endpoint, std::shared_ptr<WebSocketFactory> sockets,
                                     std::shared_ptr<SerialQueue> queue, std::shared_ptr<Scheduler> scheduler,
                                     std::shared_ptr<MainQueue> mainQueue);

    // Everything below runs on `m_queue`.
    void connect(const QUuid& token, const QString& speaker, const TTSEndpoint& endpoint);
    void handleOpen();
    void handleBinary(const QByteArray& data);
    void handleEvent(const VolcengineBidirectionalTTSProtocol::Frame& frame);
    void handOver(const QString& sentence);
    void flushPending();
    void scheduleFinishCheck();
    void runFinishCheck();
    void armWatchdog();
    void cancelWatchdog();
    void fail(const VolcengineBidirectionalError& error);
    void cancelOnQueue();
    void forgetSentences();
    void send(qint32 event, const QByteArray& payload, bool reportErrors = true);
    void closeSocket();
    void onQueue(std::function<void(VolcengineBidirectionalTTSClient&)> work);
    // Delivers a callback on the main thread unless its session was
    // cancelled or replaced there in the meantime.
    void deliver(std::function<void(VolcengineBidirectionalTTSClient&, const QUuid&)> callback);

    TTSEndpointProvider m_endpoint;
    std::shared_ptr<WebSocketFactory> m_sockets;
    std::shared_ptr<SerialQueue> m_queue;
    std::shared_ptr<Queue> m_timerQueue; // `m_queue`, held weakly
    std::shared_ptr<Scheduler> m_scheduler;
    std::shared_ptr<MainQueue> m_mainQueue;

    // Main thread: the session whose callbacks may still be delivered.
    QUuid m_liveToken;

    // Queue state.
    QString m_speaker = QString::fromLatin1(VolcengineBidirectionalTTSProtocol::defaultSpeaker);
    std::shared_ptr<WebSocket> m_webSocket;
    QString m_sessionID;
    QUuid m_callbackToken = QUuid::createUuid();
    bool m_isConnected = false;
    bool m_isSessionReady = false;
    bool m_isFinished = false;
    QStringList m_pendingTexts;
    QStringList m_sentTexts;
    QSet<QString> m_synthesizedSentences;
    int m_synthesizedCount = 0;
    int m_audioStartedCount = 0;
    bool m_currentSentenceHasAudio = false;
    bool m_isFinishRequested = false;
    Cancelable m_watchdogItem;
};
