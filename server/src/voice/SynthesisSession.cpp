#include "voice/SynthesisSession.h"

#include "speech/output/VolcengineBidirectionalTTSProtocol.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace Protocol = VolcengineBidirectionalTTSProtocol;
namespace Event = VolcengineBidirectionalTTSProtocol::Event;

namespace {

constexpr int kCloseNormal = 1000;
constexpr int kCloseProtocolError = 1002;
constexpr int kMaxSessionIDBytes = 128;

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray errorPayload(const QString& message)
{
    return json({{QStringLiteral("error"), message}});
}

// The `req_params` object of a client payload; nothing when the payload is not such JSON.
std::optional<QJsonObject> requestParameters(const QByteArray& payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonValue params = document.object().value(QLatin1String("req_params"));
    if (params.isUndefined()) return QJsonObject{};
    if (!params.isObject()) return std::nullopt;
    return params.toObject();
}

} // namespace

SynthesisSession::SynthesisSession(QString connectionID) : m_connectionID(connectionID.toUtf8()) {}

SynthesisSession::~SynthesisSession()
{
    stopSynthesis();
}

void SynthesisSession::emitFrame(int messageType, qint32 event, const QByteArray& identifier, const QByteArray& payload)
{
    if (m_closed || !send) return;
    send(Protocol::response(messageType, event, identifier, payload));
}

void SynthesisSession::refuse(qint32 code, const QString& message)
{
    if (m_closed) return;
    if (send) send(Protocol::errorResponse(code, errorPayload(message)));
    stopSynthesis();
    endSession();
    m_closed = true;
    if (close) close(kCloseProtocolError);
}

void SynthesisSession::receiveText()
{
    refuse(kUnreadableFrame, QStringLiteral("只接受二进制数据帧。"));
}

void SynthesisSession::abandon()
{
    stopSynthesis();
    endSession();
    m_closed = true;
}

void SynthesisSession::receive(const QByteArray& frame)
{
    if (m_closed) return;
    const auto request = Protocol::parseRequest(frame);
    if (!request) return refuse(kUnreadableFrame, QStringLiteral("无法解析的数据帧。"));
    // An empty sentence asks for nothing and does not keep the connection open.
    const bool empty = request->event == Event::taskRequest && requestParameters(request->payload)
                                                                   .value_or(QJsonObject{})
                                                                   .value(QLatin1String("text"))
                                                                   .toString()
                                                                   .trimmed()
                                                                   .isEmpty();
    if (!empty && onActivity) onActivity();

    if (request->event == Event::startConnection) {
        if (m_connectionStarted) return refuse(kOutOfOrder, QStringLiteral("连接已经开始。"));
        m_connectionStarted = true;
        return emitFrame(Protocol::MessageType::fullServerResponse, Event::connectionStarted, m_connectionID, "{}");
    }
    if (!m_connectionStarted) return refuse(kOutOfOrder, QStringLiteral("请先开始连接。"));

    switch (request->event) {
    case Event::finishConnection:
        stopSynthesis();
        endSession();
        emitFrame(Protocol::MessageType::fullServerResponse, Event::connectionFinished, m_connectionID, "{}");
        m_closed = true;
        if (close) close(kCloseNormal);
        return;
    case Event::startSession:
        if (!m_sessionID.isEmpty()) return refuse(kOutOfOrder, QStringLiteral("上一个会话还没有结束。"));
        return startSession(request->sessionID, request->payload);
    case Event::taskRequest:
    case Event::cancelSession:
    case Event::finishSession:
        break;
    default:
        return refuse(kOutOfOrder, QStringLiteral("不支持的事件：%1").arg(request->event));
    }

    if (m_sessionID.isEmpty()) return refuse(kOutOfOrder, QStringLiteral("会话还没有开始。"));
    if (request->sessionID != m_sessionID) return refuse(kOutOfOrder, QStringLiteral("会话标识不符。"));
    if (request->event == Event::taskRequest) return addSentence(request->payload);
    if (request->event == Event::cancelSession) {
        const QByteArray id = m_sessionID.toUtf8();
        stopSynthesis();
        endSession();
        return emitFrame(Protocol::MessageType::fullServerResponse, Event::sessionCanceled, id, "{}");
    }
    m_finishRequested = true;
    finishIfDone();
}

void SynthesisSession::startSession(const QString& sessionID, const QByteArray& payload)
{
    if (sessionID.isEmpty() || sessionID.toUtf8().size() > kMaxSessionIDBytes) {
        return refuse(kOutOfOrder, QStringLiteral("会话标识无效。"));
    }
    const auto params = requestParameters(payload);
    if (!params) return refuse(kUnreadableFrame, QStringLiteral("会话参数不是有效的 JSON。"));

    auto failStart = [&](const QString& message) {
        emitFrame(Protocol::MessageType::fullServerResponse, Event::sessionFailed, sessionID.toUtf8(),
                  errorPayload(message));
    };
    const QJsonObject audio = params->value(QLatin1String("audio_params")).toObject();
    const QJsonValue format = audio.value(QLatin1String("format"));
    if (!format.isUndefined() && format.toString() != QLatin1String("pcm")) {
        return failStart(QStringLiteral("只支持 pcm 格式的音频。"));
    }
    int sampleRate = 24000;
    if (const QJsonValue rate = audio.value(QLatin1String("sample_rate")); !rate.isUndefined()) {
        const double r = rate.toDouble(-1);
        if (r < 8000 || r > 48000 || r != double(int(r))) {
            return failStart(QStringLiteral("不支持的采样率。"));
        }
        sampleRate = int(r);
    }
    auto ticket = admitSession ? admitSession() : std::make_shared<int>(0);
    if (!ticket) return failStart(QStringLiteral("朗读服务正忙，请稍后再试。"));

    m_sessionID = sessionID;
    m_speaker = params->value(QLatin1String("speaker")).toString();
    m_sampleRate = sampleRate;
    m_ticket = std::move(ticket);
    emitFrame(Protocol::MessageType::fullServerResponse, Event::sessionStarted, m_sessionID.toUtf8(), "{}");
}

void SynthesisSession::addSentence(const QByteArray& payload)
{
    const auto params = requestParameters(payload);
    if (!params) return refuse(kUnreadableFrame, QStringLiteral("句子请求不是有效的 JSON。"));
    const QString text = params->value(QLatin1String("text")).toString().trimmed();
    if (text.isEmpty()) return;
    if (text.size() > kMaxSentenceCharacters) return failSession(QStringLiteral("句子太长了。"));
    if (m_waiting.size() >= kMaxWaitingSentences || m_waitingCharacters + text.size() > kMaxWaitingCharacters) {
        return failSession(QStringLiteral("等待朗读的句子太多了。"));
    }
    if (admitSentence && !admitSentence()) return failSession(QStringLiteral("请求有点频繁，请稍后再试。"));
    m_waiting << text;
    m_waitingCharacters += text.size();
    pump();
}

void SynthesisSession::pump()
{
    if (m_closed || m_busy || m_sessionID.isEmpty() || m_waiting.isEmpty()) return;
    m_current = m_waiting.takeFirst();
    m_waitingCharacters -= m_current.size();
    m_busy = true;
    emitFrame(Protocol::MessageType::fullServerResponse, Event::sentenceStart, m_sessionID.toUtf8(),
              json({{QStringLiteral("text"), m_current}}));
    if (synthesize) synthesize(Job{m_current, m_speaker, m_sampleRate, m_sessionID});
}

void SynthesisSession::audio(const QByteArray& pcm)
{
    if (m_closed || !m_busy) return;
    const QByteArray id = m_sessionID.toUtf8();
    for (qsizetype at = 0; at < pcm.size(); at += kMaxChunkBytes)
        emitFrame(Protocol::MessageType::audioOnlyResponse, Event::audioResponse, id, pcm.mid(at, kMaxChunkBytes));
}

void SynthesisSession::sentenceDone(const Result<Unit, QString>& result)
{
    if (m_closed || !m_busy) return;
    m_busy = false;
    if (!result) return failSession(QStringLiteral("朗读服务暂时不可用。"));
    emitFrame(Protocol::MessageType::fullServerResponse, Event::sentenceEnd, m_sessionID.toUtf8(),
              json({{QStringLiteral("text"), m_current}}));
    m_current.clear();
    pump();
    finishIfDone();
}

void SynthesisSession::finishIfDone()
{
    if (!m_finishRequested || m_busy || !m_waiting.isEmpty() || m_sessionID.isEmpty()) return;
    const QByteArray id = m_sessionID.toUtf8();
    endSession();
    emitFrame(Protocol::MessageType::fullServerResponse, Event::sessionFinished, id, "{}");
}

void SynthesisSession::failSession(const QString& message)
{
    const QByteArray id = m_sessionID.toUtf8();
    stopSynthesis();
    endSession();
    emitFrame(Protocol::MessageType::fullServerResponse, Event::sessionFailed, id, errorPayload(message));
}

void SynthesisSession::stopSynthesis()
{
    if (!m_busy) return;
    m_busy = false;
    if (cancelSynthesis) cancelSynthesis();
}

void SynthesisSession::endSession()
{
    m_sessionID.clear();
    m_waiting.clear();
    m_waitingCharacters = 0;
    m_current.clear();
    m_finishRequested = false;
    m_ticket.reset();
}
