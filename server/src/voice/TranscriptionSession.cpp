#include "voice/TranscriptionSession.h"

#include "service/ServerLog.h"
#include "speech/recognition/ASRProtocol.h"
#include "synthesis/WavFile.h"
#include "voice/TranscriptionError.h"
#include "voice/TranscriptionUpload.h"
#include "voice/UnavailableRecognitionEndpoint.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebSocketProtocol>

namespace {
constexpr qint64 kBytesPerMillisecond = TranscriptionSession::kSampleRate * 2 / 1000;
} // namespace

TranscriptionSession::TranscriptionSession(Settings settings, std::shared_ptr<QNetworkAccessManager> network)
    : m_settings(std::move(settings)), m_network(std::move(network))
{
    m_timeout.setSingleShot(true);
    QObject::connect(&m_timeout, &QTimer::timeout, &m_timeout, [this] { onTimeout(); });
}

TranscriptionSession::~TranscriptionSession()
{
    cancelRequest();
}

void TranscriptionSession::refuse(quint32 code, const QString& message, int closeCode)
{
    if (m_closed) return;
    cancelRequest();
    if (send) send(ASRProtocol::errorResponse(code, message));
    m_closed = true;
    if (close) close(closeCode);
}

void TranscriptionSession::receiveText()
{
    refuse(kUnreadableFrame, QStringLiteral("只接受二进制数据帧。"), QWebSocketProtocol::CloseCodeProtocolError);
}

void TranscriptionSession::respond(const QString& text, bool isLast, qint32 sequence)
{
    const QJsonObject payload{
        {QStringLiteral("audio_info"), QJsonObject{{QStringLiteral("duration"), m_audioBytes / kBytesPerMillisecond}}},
        {QStringLiteral("result"), QJsonObject{{QStringLiteral("text"), text}}},
    };
    auto frame = ASRProtocol::serverResponse(payload, isLast, sequence);
    if (!frame) {
        return refuse(kUnreadableFrame, frame.error().description(), QWebSocketProtocol::CloseCodeProtocolError);
    }
    if (send) send(frame.value());
}

void TranscriptionSession::receive(const QByteArray& frame)
{
    if (m_closed) return;
    const int protocolError = QWebSocketProtocol::CloseCodeProtocolError;
    const auto request = ASRProtocol::parseRequest(frame);
    if (!request) {
        return refuse(kUnreadableFrame, QStringLiteral("无法解析的数据帧：") + request.error().description(),
                      protocolError);
    }
    const auto& r = request.value();

    if (r.messageType == ASRProtocol::fullClientRequest) {
        if (m_configured) return refuse(kOutOfOrder, QStringLiteral("配置已经发送过了。"), protocolError);
        QJsonParseError error;
        const QJsonDocument configuration = QJsonDocument::fromJson(r.payload, &error);
        if (error.error != QJsonParseError::NoError || !configuration.isObject()) {
            return refuse(kUnreadableFrame, QStringLiteral("配置不是有效的 JSON。"), protocolError);
        }
        m_configured = true;
        return respond(QString(), false, r.sequence);
    }
    if (r.messageType != ASRProtocol::audioOnlyRequest) {
        return refuse(kUnreadableFrame, QStringLiteral("不支持的消息类型：%1").arg(r.messageType), protocolError);
    }
    if (!m_configured) return refuse(kOutOfOrder, QStringLiteral("请先发送配置。"), protocolError);
    if (m_ended) return refuse(kOutOfOrder, QStringLiteral("最后一段音频之后不能再发送音频。"), protocolError);

    m_audioBytes += r.payload.size();
    if (m_audioBytes > m_settings.maxAudioBytes) {
        const TranscriptionError tooLong = TranscriptionError::audioTooLong();
        ServerLog::log(QStringLiteral("语音转写：录音超过上限，连接已关闭"));
        return refuse(kAudioTooLong, tooLong.description(), QWebSocketProtocol::CloseCodeTooMuchData);
    }
    m_audio += r.payload;
    if (!r.isLast()) return;
    m_ended = true;
    // Nothing was said: no need to ask anyone.
    if (m_audio.isEmpty()) return respond(QString(), true, r.sequence);
    transcribe(r.sequence);
}

void TranscriptionSession::transcribe(qint32 sequence)
{
    m_lastSequence = sequence;
    const QByteArray boundary = TranscriptionUpload::newBoundary();
    QNetworkRequest request(TranscriptionUpload::endpointUrl(m_settings.baseUrl));
    request.setHeader(QNetworkRequest::ContentTypeHeader, TranscriptionUpload::contentType(boundary));
    request.setRawHeader("Accept", "application/json");
    if (!m_settings.apiKey.isEmpty()) request.setRawHeader("Authorization", "Bearer " + m_settings.apiKey.toUtf8());
    const QByteArray body = TranscriptionUpload::multipartBody(boundary, WavFile::fromPcm16(m_audio, kSampleRate),
                                                               m_settings.model, m_settings.language);
    m_audio.clear();
    m_audio.squeeze();

    QNetworkReply* reply = m_network->post(request, body);
    m_reply = reply;
    // The timer is the receiver so that only these connections are dropped
    // later: the reply's own link to its network thread carries the abort.
    QObject::connect(reply, &QNetworkReply::readyRead, &m_timeout, [this] { onReadyRead(); });
    QObject::connect(reply, &QNetworkReply::finished, &m_timeout, [this] { onFinished(); });
    m_timeout.start(m_settings.timeoutMs);
}

void TranscriptionSession::onReadyRead()
{
    if (!m_reply) return;
    m_replyBody += m_reply->read(m_settings.maxReplyBytes + 1 - m_replyBody.size());
    if (!m_replyTooLarge && m_replyBody.size() > m_settings.maxReplyBytes) {
        m_replyTooLarge = true;
        m_reply->abort(); // finishes the reply, which reports it
    }
}

void TranscriptionSession::onFinished()
{
    if (!m_reply) return;
    if (!m_replyTooLarge) onReadyRead();
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    m_timeout.stop();
    QObject::disconnect(reply, nullptr, &m_timeout, nullptr);
    reply->deleteLater();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0) return fail(TranscriptionError::connectionFailed(), reply->errorString());
    if (status < 200 || status > 299) {
        return fail(TranscriptionError::httpStatus(status), QString::fromUtf8(m_replyBody.left(200)));
    }
    const std::optional<QString> text = m_replyTooLarge || reply->error() != QNetworkReply::NoError
                                            ? std::nullopt
                                            : TranscriptionUpload::transcribedText(m_replyBody);
    if (!text) {
        return fail(TranscriptionError::unreadableReply(),
                    m_replyTooLarge ? QStringLiteral("回复过长") : QString::fromUtf8(m_replyBody.left(200)));
    }
    respond(*text, true, m_lastSequence);
}

void TranscriptionSession::onTimeout()
{
    if (!m_reply) return;
    cancelRequest();
    fail(TranscriptionError::timedOut(), QStringLiteral("%1 毫秒内没有回复").arg(m_settings.timeoutMs));
}

void TranscriptionSession::cancelRequest()
{
    m_timeout.stop();
    if (!m_reply) return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    QObject::disconnect(reply, nullptr, &m_timeout, nullptr);
    reply->abort();
    reply->deleteLater();
}

void TranscriptionSession::fail(const TranscriptionError& error, const QString& detail)
{
    ServerLog::log(QStringLiteral("语音转写失败：%1（%2）").arg(error.description(), detail.simplified()));
    refuse(UnavailableRecognitionEndpoint::kServiceUnavailable, error.description(),
           QWebSocketProtocol::CloseCodeNormal);
}
