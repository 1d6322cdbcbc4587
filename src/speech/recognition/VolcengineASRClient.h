#pragma once

#include "speech/recognition/RecognitionFailure.h"
#include "speech/recognition/VoiceEndpointFactory.h"

#include "platform/Queue.h"
#include "platform/Scheduler.h"
#include "platform/WebSocket.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

// One streaming recognition session at a time over the backend's relay: the
// configuration first, then the audio segments, paced at one per 0.2 s once
// the service has answered for the first time; the last segment, which ends
// the recording, never waits for a slot. Each `start` begins a fresh
// session; exactly one of `onFinished` and `onError` ends it, and nothing at
// all follows `cancel`. State lives on the queue "volcengine.asr.client.queue";
// the callbacks run on the main queue.
class VolcengineASRClient : public std::enable_shared_from_this<VolcengineASRClient> {
public:
    static constexpr double kSendInterval = 0.2;
    static constexpr double kConnectTimeout = 60;

    static std::shared_ptr<VolcengineASRClient> create(VoiceEndpointFactory endpoints,
                                                       std::shared_ptr<WebSocketFactory> sockets,
                                                       SerialQueueFactory& queues, std::shared_ptr<Scheduler> scheduler,
                                                       std::shared_ptr<MainQueue> mainQueue);

    std::function<void(const QString& text)> onResult;   // each new partial text
    std::function<void(const QString& text)> onFinished; // the final text, possibly empty
    std::function<void(const RecognitionFailure& error)> onError;

    // Call on the main thread: the endpoint is read here, with the user's
    // current session.
    void start();
    // Any thread.
    void sendAudio(const QByteArray& audio, bool isLast);
    // Any thread. Ends the session without a callback.
    void cancel();

private:
    VolcengineASRClient(VoiceEndpointFactory endpoints, std::shared_ptr<WebSocketFactory> sockets,
                        std::shared_ptr<SerialQueue> queue, std::shared_ptr<Scheduler> scheduler,
                        std::shared_ptr<MainQueue> mainQueue);

    struct Segment {
        QByteArray audio;
        bool isLast;
    };

    // On the queue.
    void connect(quint64 session, const VoiceEndpoint& endpoint);
    void handleOpen();
    void sendConfiguration();
    void flush();
    // Takes the oldest waiting segment off the list and sends it.
    void sendSegment();
    void handleMessage(const QByteArray& data);
    void sendFrame(const QByteArray& frame);
    void finish(const QString& text);
    void fail(const RecognitionFailure& error);
    void closeSocket();
    // Runs `work` on the queue, with the client alive and `session` current.
    void onQueue(quint64 session, std::function<void(VolcengineASRClient&)> work);
    // Runs `work` on the main queue unless the session was cancelled or replaced by then.
    void toOwner(quint64 session, std::function<void(VolcengineASRClient&)> work);

    VoiceEndpointFactory m_endpoints;
    std::shared_ptr<WebSocketFactory> m_sockets;
    std::shared_ptr<SerialQueue> m_queue;
    std::shared_ptr<Scheduler> m_scheduler;
    std::shared_ptr<MainQueue> m_main;

    // Stamps sessions; bumped by `start` and `cancel` on the caller's thread
    // so that anything already posted for an older session is dropped.
    std::atomic<quint64> m_generation{0};

    // Queue state.
    quint64 m_session = 0;
    std::shared_ptr<WebSocket> m_webSocket;
    bool m_opened = false;
    bool m_needsConfig = true;
    bool m_configAcknowledged = false;
    std::deque<Segment> m_pendingSegments;
    bool m_flushing = false;
    qint32 m_seq = 1;
    bool m_finished = false;
    QString m_latestText;
};
