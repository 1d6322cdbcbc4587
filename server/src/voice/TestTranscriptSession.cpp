#include "voice/TestTranscriptSession.h"

#include "speech/recognition/ASRProtocol.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
constexpr int kCloseProtocolError = 1002;
constexpr qint64 kBytesPerMillisecond = 32; // 16 kHz, 16-bit mono

QString firstCharacters(const QList<uint>& codePoints, qsizetype count)
{
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), count);
}
} // namespace

TestTranscriptSession::TestTranscriptSession(QString transcript) : m_transcript(transcript.toUcs4()) {}

void TestTranscriptSession::refuse(quint32 code, const QString& message)
{
    if (m_closed) return;
    if (send) send(ASRProtocol::errorResponse(code, message));
    m_closed = true;
    if (close) close(kCloseProtocolError);
}

void TestTranscriptSession::receiveText()
{
    refuse(kUnreadableFrame, QStringLiteral("只接受二进制数据帧。"));
}

void TestTranscriptSession::respond(const QString& text, bool isLast, qint32 sequence)
{
    const QJsonObject payload{
        {QStringLiteral("audio_info"), QJsonObject{{QStringLiteral("duration"), m_audioBytes / kBytesPerMillisecond}}},
        {QStringLiteral("result"), QJsonObject{{QStringLiteral("text"), text}}},
    };
    auto frame = ASRProtocol::serverResponse(payload, isLast, sequence);
    if (!frame) return refuse(kUnreadableFrame, frame.error().description());
    if (send) send(frame.value());
}

void TestTranscriptSession::receive(const QByteArray& frame)
{
    if (m_closed) return;
    const auto request = ASRProtocol::parseRequest(frame);
    if (!request) return refuse(kUnreadableFrame, QStringLiteral("无法解析的数据帧：") + request.error().description());
    const auto& r = request.value();

    if (r.messageType == ASRProtocol::fullClientRequest) {
        if (m_configured) return refuse(kOutOfOrder, QStringLiteral("配置已经发送过了。"));
        QJsonParseError error;
        const QJsonDocument configuration = QJsonDocument::fromJson(r.payload, &error);
        if (error.error != QJsonParseError::NoError || !configuration.isObject()) {
            return refuse(kUnreadableFrame, QStringLiteral("配置不是有效的 JSON。"));
        }
        m_configured = true;
        return respond(QString(), false, r.sequence);
    }
    if (r.messageType != ASRProtocol::audioOnlyRequest) {
        return refuse(kUnreadableFrame, QStringLiteral("不支持的消息类型：%1").arg(r.messageType));
    }
    if (!m_configured) return refuse(kOutOfOrder, QStringLiteral("请先发送配置。"));
    if (m_ended) return refuse(kOutOfOrder, QStringLiteral("最后一段音频之后不能再发送音频。"));

    m_audioBytes += r.payload.size();
    if (!r.payload.isEmpty()) ++m_segmentsWithSound;
    if (r.isLast()) {
        m_ended = true;
        const QString text = m_audioBytes > 0 ? firstCharacters(m_transcript, m_transcript.size()) : QString();
        return respond(text, true, r.sequence);
    }
    if (r.payload.isEmpty()) return;
    const qsizetype shown = std::min<qsizetype>(m_segmentsWithSound, m_transcript.size());
    respond(firstCharacters(m_transcript, shown), false, r.sequence);
}
