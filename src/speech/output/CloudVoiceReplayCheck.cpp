#include "speech/output/CloudVoiceReplayCheck.h"

#include "speech/output/VolcengineBidirectionalTTSClient.h"

#include <deque>

namespace CloudVoiceReplayCheck {

namespace {

namespace P = VolcengineBidirectionalTTSProtocol;

// Every queue of the run is this one FIFO, drained by the check itself.
class Loop : public MainQueue {
public:
    void post(std::function<void()> work) override { m_work.push_back(std::move(work)); }
    QString label() const override { return QStringLiteral("replay-check"); }
    void drain()
    {
        while (!m_work.empty()) {
            auto work = std::move(m_work.front());
            m_work.pop_front();
            work();
        }
    }

private:
    std::deque<std::function<void()>> m_work;
};

class LoopSerialQueue : public SerialQueue {
public:
    explicit LoopSerialQueue(std::shared_ptr<Loop> loop) : m_loop(std::move(loop)) {}
    void post(std::function<void()> work) override { m_loop->post(std::move(work)); }
    QString label() const override { return m_loop->label(); }

private:
    std::shared_ptr<Loop> m_loop;
};

class LoopFactory : public SerialQueueFactory {
public:
    explicit LoopFactory(std::shared_ptr<Loop> loop) : m_loop(std::move(loop)) {}
    std::shared_ptr<SerialQueue> makeSerialQueue(const QString&) override
    {
        return std::make_shared<LoopSerialQueue>(m_loop);
    }

private:
    std::shared_ptr<Loop> m_loop;
};

// Time stands still: time-outs never fire during the check.
class FrozenScheduler : public Scheduler {
public:
    Cancelable after(std::shared_ptr<Queue>, double, std::function<void()>) override { return Cancelable::make(); }
    QDateTime now() const override { return QDateTime::fromSecsSinceEpoch(0); }
};

class ScriptedSocket : public WebSocket {
public:
    void open(const QUrl&, const HttpHeaders&, double) override {}
    void sendBinary(const QByteArray& data, std::function<void(std::optional<QString>)> done) override
    {
        if (m_closed) return;
        sent.push_back(data);
        if (done) done(std::nullopt);
    }
    void sendText(const QString&, std::function<void(std::optional<QString>)> done) override
    {
        if (done) done(std::nullopt);
    }
    void close(int) override { m_closed = true; }

    void serve(qint32 event, const QByteArray& payload)
    {
        const int type =
            event == P::Event::audioResponse ? P::MessageType::audioOnlyResponse : P::MessageType::fullServerResponse;
        if (!m_closed && onBinaryMessage) onBinaryMessage(P::response(type, event, "replay-check", payload));
    }

    std::vector<QByteArray> sent;

private:
    bool m_closed = false;
};

class ScriptedSocketFactory : public WebSocketFactory {
public:
    std::shared_ptr<WebSocket> makeWebSocket(std::shared_ptr<SerialQueue>) override
    {
        socket = std::make_shared<ScriptedSocket>();
        return socket;
    }
    std::shared_ptr<ScriptedSocket> socket;
};

QString listed(const QStringList& sentences)
{
    return sentences.isEmpty() ? QStringLiteral("（无）") : sentences.join(QStringLiteral("、"));
}

} // namespace

std::optional<QString> run()
{
    auto loop = std::make_shared<Loop>();
    LoopFactory queues(loop);
    auto sockets = std::make_shared<ScriptedSocketFactory>();
    auto client = VolcengineBidirectionalTTSClient::create(
        [] {
            return TTSEndpoint{QUrl(QStringLiteral("ws://127.0.0.1/v1/voice/tts")), {}};
        },
        sockets, queues, std::make_shared<FrozenScheduler>(), loop);

    int errors = 0;
    QStringList handedBack;
    client->onError = [&](const VolcengineBidirectionalError&, const QStringList& unplayed, const QUuid&) {
        ++errors;
        handedBack = unplayed;
    };
    bool finished = false;
    client->onFinished = [&](const QUuid&) { finished = true; };

    const QStringList sentences{QStringLiteral("第一句。"), QStringLiteral("第二句。"), QStringLiteral("第三句。")};
    if (!client->start()) return QStringLiteral("增强语音没有启动");
    for (const QString& sentence : sentences)
        client->sendText(sentence);
    loop->drain();
    if (!sockets->socket) return QStringLiteral("增强语音没有建立连接");
    ScriptedSocket& socket = *sockets->socket;

    auto step = [&](auto action) {
        loop->post(action);
        loop->drain();
    };
    step([&] {
        if (socket.onOpen) socket.onOpen();
    });
    step([&] { socket.serve(P::Event::connectionStarted, "{}"); });
    step([&] { socket.serve(P::Event::sessionStarted, "{}"); });
    step([&] { socket.serve(P::Event::sentenceStart, "{}"); });
    step([&] { socket.serve(P::Event::audioResponse, QByteArray(4800, '\0')); });
    step([&] { socket.serve(P::Event::audioResponse, QByteArray(4800, '\0')); });
    step([&] { socket.serve(P::Event::sessionFailed, "{\"error\":\"replay check\"}"); });
    step([&] {
        if (socket.onClose) socket.onClose(1000, QString());
    });

    if (finished) return QStringLiteral("失败的会话却报告了正常结束");
    if (errors != 1) return QStringLiteral("失败的会话报告了 %1 次错误").arg(errors);
    const QStringList expected = sentences.mid(1);
    if (handedBack != expected)
        return QStringLiteral("交回的句子是 %1，应为 %2").arg(listed(handedBack), listed(expected));
    return std::nullopt;
}

} // namespace CloudVoiceReplayCheck
