#include "speech/recognition/VolcengineASRClient.h"

#include "speech/recognition/ASRProtocol.h"

#include "core/AppLog.h"

#include <QJsonDocument>

std::shared_ptr<VolcengineASRClient> VolcengineASRClient::create(VoiceEndpointFactory endpoints,
                                                                 std::shared_ptr<WebSocketFactory> sockets,
                                                                 SerialQueueFactory& queues,
                                                                 std::shared_ptr<Scheduler> scheduler,
                                                                 std::shared_ptr<MainQueue> mainQueue)
{
    return std::shared_ptr<VolcengineASRClient>(new VolcengineASRClient(
        std::move(endpoints), std::move(sockets), queues.makeSerialQueue(QStringLiteral("volcengine.asr.client.queue")),
        std::move(scheduler), std::move(mainQueue)));
}

VolcengineASRClient::VolcengineASRClient(VoiceEndpointFactory endpoints, std::shared_ptr<WebSocketFactory> sockets,
                                         std::shared_ptr<SerialQueue> queue, std::shared_ptr<Scheduler> scheduler,
                                         std::shared_ptr<MainQueue> mainQueue)
    : m_endpoints(std::move(endpoints)), m_sockets(std::move(sockets)), m_queue(std::move(queue)),
      m_scheduler(std::move(scheduler)), m_main(std::move(mainQueue))
{
}

void VolcengineASRClient::start()
{
    const quint64 session = ++m_generation;
    const std::optional<VoiceEndpoint> endpoint = m_endpoints.asr();
    if (!endpoint) {
        toOwner(session, [](VolcengineASRClient& self) {
            if (self.onError) self.onError(VolcengineRecognizerError(VolcengineRecognizerError::notLoggedIn));
        });
        return;
    }
    onQueue(session, [session, endpoint = *endpoint](VolcengineASRClient& self) { self.connect(session, endpoint); });
}

void VolcengineASRClient::sendAudio(const QByteArray& audio, bool isLast)
{
    std::weak_ptr<VolcengineASRClient> weak = weak_from_this();
    m_queue->post([weak, audio, isLast] {
        auto self = weak.lock();
        if (!self || self->m_finished) return;
        self->m_pendingSegments.push_back({audio, isLast});
        if (!self->m_configAcknowledged) return;
        if (!self->m_flushing) {
            self->m_flushing = true;
            self->flush();
        } else if (isLast && self->m_pendingSegments.size() == 1) {
            // The recording has ended: the final words go out now, not at the
            // next slot. The loop finds the list empty and stops.
            self->sendSegment();
        }
    });
}

void VolcengineASRClient::cancel()
{
    ++m_generation;
    std::weak_ptr<VolcengineASRClient> weak = weak_from_this();
    m_queue->post([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->m_finished = true;
        self->m_pendingSegments.clear();
        self->closeSocket();
    });
}

void VolcengineASRClient::connect(quint64 session, const VoiceEndpoint& endpoint)
{
    AppLog::log(QStringLiteral("豆包识别连接开始"));
    m_session = session;
    m_finished = false;
    m_opened = false;
    m_needsConfig = true;
    m_configAcknowledged = false;
    m_pendingSegments.clear();
    m_flushing = false;
    m_seq = 1;
    m_latestText.clear();
    closeSocket();

    m_webSocket = m_sockets->makeWebSocket(m_queue);
    // The socket calls back on this queue; the stamp keeps a late event of an
    // older socket out of the current session.
    std::weak_ptr<VolcengineASRClient> weak = weak_from_this();
    auto current = [weak, session]() -> std::shared_ptr<VolcengineASRClient> {
        auto self = weak.lock();
        if (!self || self->m_session != session || self->m_finished) return nullptr;
        return self;
    };
    m_webSocket->onOpen = [current] {
        if (auto self = current()) self->handleOpen();
    };
    m_webSocket->onBinaryMessage = [current](const QByteArray& data) {
        if (auto self = current()) self->handleMessage(data);
    };
    m_webSocket->onTextMessage = [](const QString&) {}; // the service speaks binary frames only
    m_webSocket->onClose = [current](int code, const QString&) {
        auto self = current();
        if (!self) return;
        AppLog::log(QStringLiteral("豆包识别连接关闭 code=") + QString::number(code));
        self->finish(self->m_latestText);
    };
    m_webSocket->onError = [current](const QString& error) {
        auto self = current();
        if (!self) return;
        AppLog::log(QStringLiteral("豆包识别连接错误：") + error);
        self->fail(ASRError::webSocket(error));
    };
    m_webSocket->open(endpoint.url, endpoint.httpHeaders(), kConnectTimeout);
}

void VolcengineASRClient::handleOpen()
{
    m_opened = true;
    AppLog::log(QStringLiteral("豆包识别已连接"));
    sendConfiguration();
}

void VolcengineASRClient::sendConfiguration()
{
    if (!m_needsConfig || !m_webSocket) return;
    const QByteArray json = QJsonDocument(ASRProtocol::configuration()).toJson(QJsonDocument::Compact);
    const auto frame = ASRProtocol::fullRequest(m_seq, json);
    if (!frame) {
        fail(frame.error());
        return;
    }
    const qint32 used = m_seq;
    m_seq += 1;
    m_needsConfig = false;
    sendFrame(frame.value());
    AppLog::log(QStringLiteral("豆包识别配置已发送 seq=") + QString::number(used));
}

void VolcengineASRClient::flush()
{
    if (m_pendingSegments.empty() || m_finished) {
        m_flushing = false;
        return;
    }
    sendSegment();
    // Nothing waits after an ordinary segment but the last one: it follows at
    // once instead of a slot later.
    if (!m_finished && m_pendingSegments.size() == 1 && m_pendingSegments.front().isLast) sendSegment();
    if (m_finished) {
        m_flushing = false;
        return;
    }
    // The loop keeps running for one more interval even when the list is
    // empty, so a segment handed over right after a send still waits its turn.
    std::weak_ptr<VolcengineASRClient> weak = weak_from_this();
    const quint64 session = m_session;
    m_scheduler->after(m_queue, kSendInterval, [weak, session] {
        auto self = weak.lock();
        if (!self || self->m_session != session) return;
        self->flush();
    });
}

void VolcengineASRClient::sendSegment()
{
    const Segment segment = std::move(m_pendingSegments.front());
    m_pendingSegments.pop_front();
    // The last segment repeats the current number, negated on the wire.
    const qint32 seq = m_seq;
    if (!segment.isLast) m_seq += 1;
    const auto frame = ASRProtocol::audioRequest(seq, segment.audio, segment.isLast);
    if (!frame) {
        fail(frame.error());
        return;
    }
    if (m_webSocket) sendFrame(frame.value());
}

void VolcengineASRClient::sendFrame(const QByteArray& frame)
{
    std::weak_ptr<VolcengineASRClient> weak = weak_from_this();
    const quint64 session = m_session;
    m_webSocket->sendBinary(frame, [weak, session](std::optional<QString> error) {
        if (!error) return;
        auto self = weak.lock();
        if (!self || self->m_session != session) return;
        self->fail(ASRError::webSocket(*error));
    });
}

void VolcengineASRClient::handleMessage(const QByteArray& data)
{
    const auto response = ASRProtocol::parseResponse(data);
    if (!response) {
        AppLog::log(QStringLiteral("豆包识别返回解析失败：") + response.error().description());
        fail(response.error());
        return;
    }
    const std::optional<QString> text = response.value().text();
    if (text && !text->isEmpty() && *text != m_latestText) {
        m_latestText = *text;
        toOwner(m_session, [text = *text](VolcengineASRClient& self) {
            if (self.onResult) self.onResult(text);
        });
    }
    // Whatever the first answer says, the service has taken the configuration.
    if (!m_configAcknowledged) {
        m_configAcknowledged = true;
        m_flushing = true;
        flush();
    }
    if (response.value().isLast) finish(m_latestText);
}

void VolcengineASRClient::finish(const QString& text)
{
    if (m_finished) return;
    AppLog::log(QStringLiteral("豆包识别完成：") + text);
    m_finished = true;
    closeSocket();
    toOwner(m_session, [text](VolcengineASRClient& self) {
        if (self.onFinished) self.onFinished(text);
    });
}

void VolcengineASRClient::fail(const RecognitionFailure& error)
{
    if (m_finished) return;
    AppLog::log(QStringLiteral("豆包识别失败：") + error.description());
    m_finished = true;
    closeSocket();
    toOwner(m_session, [error](VolcengineASRClient& self) {
        if (self.onError) self.onError(error);
    });
}

void VolcengineASRClient::closeSocket()
{
    if (!m_webSocket) return;
    m_webSocket->close(1001);
    m_webSocket.reset();
}

void VolcengineASRClient::onQueue(quint64 session, std::function<void(VolcengineASRClient&)> work)
{
    std::weak_ptr<VolcengineASRClient> weak = weak_from_this();
    m_queue->post([weak, session, work = std::move(work)] {
        auto self = weak.lock();
        if (self && self->m_generation.load() == session) work(*self);
    });
}

void VolcengineASRClient::toOwner(quint64 session, std::function<void(VolcengineASRClient&)> work)
{
    std::weak_ptr<VolcengineASRClient> weak = weak_from_this();
    m_main->post([weak, session, work = std::move(work)] {
        auto self = weak.lock();
        if (self && self->m_generation.load() == session) work(*self);
    });
}
