#include "speech/output/VolcengineBidirectionalTTSClient.h"

#include "core/AppLog.h"

#include <algorithm>

namespace Protocol = VolcengineBidirectionalTTSProtocol;
namespace Event = VolcengineBidirectionalTTSProtocol::Event;

namespace {

// Timers post through this so that a pending timer never keeps the client's
// queue (and its worker thread) alive on its own: the last reference could
// otherwise be dropped while the application shuts down.
class WeakQueue : public Queue {
public:
    explicit WeakQueue(const std::shared_ptr<SerialQueue>& queue) : m_queue(queue), m_label(queue->label()) {}
    void post(std::function<void()> work) override
    {
        if (auto queue = m_queue.lock()) queue->post(std::move(work));
    }
    QString label() const override { return m_label; }

private:
    std::weak_ptr<SerialQueue> m_queue;
    QString m_label;
};

} // namespace

std::shared_ptr<VolcengineBidirectionalTTSClient>
VolcengineBidirectionalTTSClient::create(TTSEndpointProvider endpoint, std::shared_ptr<WebSocketFactory> sockets,
                                         SerialQueueFactory& queues, std::shared_ptr<Scheduler> scheduler,
                                         std::shared_ptr<MainQueue> mainQueue)
{
    auto queue = queues.makeSerialQueue(QStringLiteral("volcengine.bidir.tts.queue"));
    return std::shared_ptr<VolcengineBidirectionalTTSClient>(new VolcengineBidirectionalTTSClient(
        std::move(endpoint), std::move(sockets), std::move(queue), std::move(scheduler), std::move(mainQueue)));
}

VolcengineBidirectionalTTSClient::VolcengineBidirectionalTTSClient(TTSEndpointProvider endpoint,
                                                                   std::shared_ptr<WebSocketFactory> sockets,
                                                                   std::shared_ptr<SerialQueue> queue,
                                                                   std::shared_ptr<Scheduler> scheduler,
                                                                   std::shared_ptr<MainQueue> mainQueue)
    : m_endpoint(std::move(endpoint)), m_sockets(std::move(sockets)), m_queue(std::move(queue)),
      m_timerQueue(std::make_shared<WeakQueue>(m_queue)), m_scheduler(std::move(scheduler)),
      m_mainQueue(std::move(mainQueue))
{
}

VolcengineBidirectionalTTSClient::~VolcengineBidirectionalTTSClient()
{
    m_watchdogItem.cancel();
    if (m_webSocket) m_webSocket->close(1001);
}

std::optional<QUuid> VolcengineBidirectionalTTSClient::start(const QString& speaker)
{
    const std::optional<TTSEndpoint> endpoint = m_endpoint ? m_endpoint() : std::nullopt;
    if (!endpoint) return std::nullopt;
    const QUuid token = QUuid::createUuid();
    m_liveToken = token;
    onQueue([token, speaker, endpoint = *endpoint](VolcengineBidirectionalTTSClient& self) {
        self.connect(token, speaker, endpoint);
    });
    return token;
}

void VolcengineBidirectionalTTSClient::sendText(const QString& sentence)
{
    const QString text = sentence.trimmed();
    if (text.isEmpty()) return;
    onQueue([text](VolcengineBidirectionalTTSClient& self) { self.handOver(text); });
}

void VolcengineBidirectionalTTSClient::finish()
{
    onQueue([](VolcengineBidirectionalTTSClient& self) {
        if (self.m_isFinished) return;
        self.m_isFinishRequested = true;
        self.scheduleFinishCheck();
    });
}

void VolcengineBidirectionalTTSClient::cancel()
{
    // Silence the session here at once: callbacks already on their way to the
    // main thread must not arrive after the caller cancelled.
    m_liveToken = QUuid();
    onQueue([](VolcengineBidirectionalTTSClient& self) { self.cancelOnQueue(); });
}

QStringList VolcengineBidirectionalTTSClient::unplayedSentences(const QStringList& sentTexts, int audioStartedCount,
                                                                int synthesizedCount)
{
    const qsizetype heard = std::max(audioStartedCount, synthesizedCount);
    const qsizetype first = std::clamp<qsizetype>(heard, 0, sentTexts.size());
    return sentTexts.mid(first);
}

// --- on the queue ---

void VolcengineBidirectionalTTSClient::connect(const QUuid& token, const QString& speaker, const TTSEndpoint& endpoint)
{
    m_callbackToken = token;
    m_speaker = speaker;

    m_isConnected = false;
    m_isSessionReady = false;
    m_isFinished = false;
    forgetSentences();
    m_isFinishRequested = false;
    m_sessionID = QUuid::createUuid().toString(QUuid::WithoutBraces);

    cancelWatchdog();
    closeSocket();

    auto socket = m_sockets->makeWebSocket(m_queue);
    m_webSocket = socket;
    std::weak_ptr<VolcengineBidirectionalTTSClient> weak = weak_from_this();
    const WebSocket* identity = socket.get();
    // Events of a socket that has since been replaced or closed are ignored.
    auto current = [weak, identity]() -> std::shared_ptr<VolcengineBidirectionalTTSClient> {
        auto self = weak.lock();
        return self && self->m_webSocket.get() == identity ? self : nullptr;
    };
    socket->onOpen = [current] {
        if (auto self = current()) self->handleOpen();
    };
    socket->onBinaryMessage = [current](const QByteArray& data) {
        if (auto self = current()) self->handleBinary(data);
    };
    socket->onTextMessage = [current](const QString& text) {
        if (current()) AppLog::log(QStringLiteral("双向 TTS 收到非二进制消息：") + text);
    };
    socket->onClose = [current](int, const QString&) {
        if (auto self = current()) self->fail(VolcengineBidirectionalError::closed());
    };
    socket->onError = [current](const QString& error) {
        if (auto self = current()) self->fail(VolcengineBidirectionalError::transport(error));
    };
    socket->open(endpoint.url, endpoint.headers, connectTimeoutSeconds);
    armWatchdog();
}

void VolcengineBidirectionalTTSClient::handleOpen()
{
    m_isConnected = true;
    send(Event::startConnection, "{}");
}

void VolcengineBidirectionalTTSClient::handleBinary(const QByteArray& data)
{
    const auto frame = Protocol::parse(data);
    if (!frame) return; // unreadable frames are dropped
    handleEvent(*frame);
}

void VolcengineBidirectionalTTSClient::handleEvent(const Protocol::Frame& frame)
{
    switch (frame.event) {
    case Event::connectionStarted:
        send(Event::startSession, Protocol::sessionParameters(m_speaker));
        return;
    case Event::connectionFailed:
        fail(VolcengineBidirectionalError::connectionFailed(Protocol::errorText(frame.payload)));
        return;
    case Event::sessionStarted:
        m_isSessionReady = true;
        flushPending();
        if (m_isFinishRequested) scheduleFinishCheck();
        deliver([](VolcengineBidirectionalTTSClient& self, const QUuid& token) {
            if (self.onSessionReady) self.onSessionReady(token);
        });
        return;
    case Event::sessionFinished:
        if (m_isFinished) return;
        m_isFinished = true;
        cancelWatchdog();
        if (m_webSocket) send(Event::finishConnection, "{}", false);
        deliver([](VolcengineBidirectionalTTSClient& self, const QUuid& token) {
            if (self.onFinished) self.onFinished(token);
        });
        closeSocket();
        return;
    case Event::sessionFailed:
        fail(VolcengineBidirectionalError::sessionFailed(Protocol::errorText(frame.payload)));
        return;
    case Event::sentenceStart:
        m_currentSentenceHasAudio = false;
        AppLog::log(QStringLiteral("双向豆包开始合成句子"));
        return;
    case Event::sentenceEnd:
        if (const auto text = Protocol::text(frame.payload)) {
            m_synthesizedSentences.insert(*text);
            AppLog::log(QStringLiteral("双向豆包句子合成完成"));
            deliver([text = *text](VolcengineBidirectionalTTSClient& self, const QUuid& token) {
                if (self.onSentenceEnd) self.onSentenceEnd(text, token);
            });
        }
        m_synthesizedCount += 1;
        m_audioStartedCount = std::max(m_audioStartedCount, m_synthesizedCount);
        return;
    case Event::audioResponse:
        if (!m_isFinished) armWatchdog();
        if (!m_currentSentenceHasAudio) {
            m_currentSentenceHasAudio = true;
            m_audioStartedCount = std::min(m_audioStartedCount + 1, int(m_sentTexts.size()));
        }
        deliver([pcm = frame.payload](VolcengineBidirectionalTTSClient& self, const QUuid& token) {
            if (self.onAudioChunk) self.onAudioChunk(pcm, token);
        });
        return;
    default:
        AppLog::log(QStringLiteral("双向豆包收到未处理事件：") + QString::number(frame.event));
        return;
    }
}

void VolcengineBidirectionalTTSClient::handOver(const QString& sentence)
{
    if (m_isFinished) return;
    m_sentTexts.append(sentence);
    if (!m_isSessionReady) {
        m_pendingTexts.append(sentence);
    } else {
        send(Event::taskRequest, Protocol::sentencePayload(sentence));
    }
}

void VolcengineBidirectionalTTSClient::flushPending()
{
    const QStringList pending = std::exchange(m_pendingTexts, {});
    for (qsizetype i = 0; i < pending.size(); ++i) {
        AppLog::log(QStringLiteral("双向豆包已发送句子请求（第 ") + QString::number(i + 1) + QStringLiteral(" 句）"));
        send(Event::taskRequest, Protocol::sentencePayload(pending.at(i)));
    }
}

void VolcengineBidirectionalTTSClient::scheduleFinishCheck()
{
    std::weak_ptr<VolcengineBidirectionalTTSClient> weak = weak_from_this();
    const QUuid token = m_callbackToken;
    m_scheduler->after(m_timerQueue, finishCheckDelaySeconds, [weak, token] {
        auto self = weak.lock();
        // A check left over from an earlier session must not finish this one.
        if (self && self->m_callbackToken == token) self->runFinishCheck();
    });
}

void VolcengineBidirectionalTTSClient::runFinishCheck()
{
    if (!m_isFinishRequested || m_isFinished || !m_isSessionReady || !m_pendingTexts.isEmpty()) return;
    m_isFinishRequested = false;
    AppLog::log(QStringLiteral("双向豆包发送 FinishSession"));
    send(Event::finishSession, "{}");
}

void VolcengineBidirectionalTTSClient::armWatchdog()
{
    cancelWatchdog();
    std::weak_ptr<VolcengineBidirectionalTTSClient> weak = weak_from_this();
    const QUuid token = m_callbackToken;
    m_watchdogItem = m_scheduler->after(m_timerQueue, watchdogSeconds, [weak, token] {
        auto self = weak.lock();
        if (self && self->m_callbackToken == token && !self->m_isFinished)
            self->fail(VolcengineBidirectionalError::timeout());
    });
}

void VolcengineBidirectionalTTSClient::cancelWatchdog()
{
    m_watchdogItem.cancel();
    m_watchdogItem = Cancelable();
}

void VolcengineBidirectionalTTSClient::fail(const VolcengineBidirectionalError& error)
{
    if (m_isFinished) return;
    cancelWatchdog();
    const QStringList unplayed = unplayedSentences(m_sentTexts, m_audioStartedCount, m_synthesizedCount);
    m_pendingTexts.clear();
    m_sentTexts.clear();
    m_audioStartedCount = 0;
    m_currentSentenceHasAudio = false;
    m_isFinished = true;
    closeSocket();
    deliver([error, unplayed](VolcengineBidirectionalTTSClient& self, const QUuid& token) {
        if (self.onError) self.onError(error, unplayed, token);
    });
}

void VolcengineBidirectionalTTSClient::forgetSentences()
{
    m_pendingTexts.clear();
    m_sentTexts.clear();
    m_synthesizedSentences.clear();
    m_synthesizedCount = 0;
    m_audioStartedCount = 0;
    m_currentSentenceHasAudio = false;
}

void VolcengineBidirectionalTTSClient::cancelOnQueue()
{
    if (m_isFinished) return;
    m_isFinished = true;
    cancelWatchdog();
    forgetSentences();
    if (m_isSessionReady && m_webSocket) send(Event::cancelSession, "{}", false);
    closeSocket();
}

void VolcengineBidirectionalTTSClient::send(qint32 event, const QByteArray& payload, bool reportErrors)
{
    if (!m_webSocket) return;
    const QByteArray frame = Protocol::request(event, m_sessionID, payload);
    if (!reportErrors) {
        m_webSocket->sendBinary(frame);
        return;
    }
    std::weak_ptr<VolcengineBidirectionalTTSClient> weak = weak_from_this();
    const WebSocket* identity = m_webSocket.get();
    m_webSocket->sendBinary(frame, [weak, identity](std::optional<QString> error) {
        auto self = weak.lock();
        if (!error || !self || self->m_webSocket.get() != identity) return;
        self->fail(VolcengineBidirectionalError::transport(*error));
    });
}

void VolcengineBidirectionalTTSClient::closeSocket()
{
    if (!m_webSocket) return;
    std::shared_ptr<WebSocket> socket = std::move(m_webSocket);
    socket->close(1001);
    // Keep the socket alive until the work it queued for closing has run.
    m_queue->post([socket] {});
}

void VolcengineBidirectionalTTSClient::onQueue(std::function<void(VolcengineBidirectionalTTSClient&)> work)
{
    std::weak_ptr<VolcengineBidirectionalTTSClient> weak = weak_from_this();
    m_queue->post([weak, work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    });
}

void VolcengineBidirectionalTTSClient::deliver(
    std::function<void(VolcengineBidirectionalTTSClient&, const QUuid&)> callback)
{
    std::weak_ptr<VolcengineBidirectionalTTSClient> weak = weak_from_this();
    const QUuid token = m_callbackToken;
    m_mainQueue->post([weak, token, callback = std::move(callback)] {
        auto self = weak.lock();
        if (!self || self->m_liveToken != token) return;
        callback(*self, token);
    });
}
