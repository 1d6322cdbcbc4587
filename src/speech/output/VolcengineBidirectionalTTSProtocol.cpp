#include "speech/output/VolcengineBidirectionalTTSProtocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace VolcengineBidirectionalTTSProtocol {

namespace {

void appendInt32(QByteArray& out, qint32 value)
{
    const quint32 v = quint32(value);
    out.append(char((v >> 24) & 0xFF));
    out.append(char((v >> 16) & 0xFF));
    out.append(char((v >> 8) & 0xFF));
    out.append(char(v & 0xFF));
}

void appendSized(QByteArray& out, const QByteArray& bytes)
{
    appendInt32(out, qint32(bytes.size()));
    out.append(bytes);
}

// Sequential big-endian reader that refuses to run past the end.
class Reader {
public:
    explicit Reader(const QByteArray& bytes, qsizetype offset) : m_bytes(bytes), m_offset(offset) {}

    std::optional<qint32> int32()
    {
        if (m_offset < 0 || m_bytes.size() - m_offset < 4) return std::nullopt;
        const auto* p = reinterpret_cast<const uchar*>(m_bytes.constData() + m_offset);
        m_offset += 4;
        return qint32((quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]));
    }

    // A length-prefixed field; a negative length or one beyond the end fails.
    std::optional<QByteArray> sized()
    {
        const auto length = int32();
        if (!length || *length < 0 || m_bytes.size() - m_offset < qsizetype(*length)) return std::nullopt;
        QByteArray out = m_bytes.mid(m_offset, *length);
        m_offset += *length;
        return out;
    }

private:
    const QByteArray& m_bytes;
    qsizetype m_offset;
};

bool carriesSessionID(qint32 event)
{
    return event != Event::startConnection && event != Event::finishConnection;
}

QByteArray compactJSON(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<QJsonObject> jsonObject(const QByteArray& payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

std::optional<QString> stringField(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

} // namespace

QByteArray request(qint32 event, const QString& sessionID, const QByteArray& payload)
{
    QByteArray out;
    out.append("\x11\x14\x10\x00", 4);
    appendInt32(out, event);
    if (carriesSessionID(event)) appendSized(out, sessionID.toUtf8());
    appendSized(out, payload);
    return out;
}

std::optional<Frame> parse(const QByteArray& bytes)
{
    if (bytes.size() < 4) return std::nullopt;
    const auto byte0 = uchar(bytes.at(0));
    const auto byte1 = uchar(bytes.at(1));
    const qsizetype headerSize = qsizetype(byte0 & 0x0F) * 4;
    // A header that claims less than its own four bytes would make us read
    // fields out of the header itself.
    if (headerSize < 4 || headerSize > bytes.size()) return std::nullopt;
    const int messageType = byte1 >> 4;
    const int flags = byte1 & 0x0F;

    Reader reader(bytes, headerSize);
    qint32 event = 0;
    if (flags == 4) {
        const auto number = reader.int32();
        if (!number) return std::nullopt;
        event = *number;
        if (!reader.sized()) return std::nullopt; // session or connection id, unused
    }
    const bool hasSequence =
        (messageType == 1 || messageType == 9 || messageType == 11 || messageType == 12) && (flags == 1 || flags == 3);
    if (hasSequence && !reader.int32()) return std::nullopt;
    if (messageType == MessageType::error) {
        const auto code = reader.int32();
        if (!code) return std::nullopt;
        if (event == 0) event = *code;
    }
    auto payload = reader.sized();
    if (!payload) return std::nullopt;
    return Frame{event, *payload};
}

std::optional<QString> text(const QByteArray& payload)
{
    const auto object = jsonObject(payload);
    if (!object) return std::nullopt;
    return stringField(*object, "text");
}

QString errorText(const QByteArray& payload)
{
    if (const auto object = jsonObject(payload)) {
        if (auto error = stringField(*object, "error")) return *error;
        if (auto message = stringField(*object, "message")) return *message;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(payload);
    // An empty body says nothing; "会话失败：" followed by nothing helps no one.
    if (!decoder.hasError() && !decoded.trimmed().isEmpty()) return decoded;
    return QStringLiteral("未知错误");
}

QByteArray sessionParameters(const QString& speaker)
{
    const QJsonObject additions{
        {QStringLiteral("disable_markdown_filter"), true},
        {QStringLiteral("disable_emoji_filter"), true},
        {QStringLiteral("explicit_language"), QStringLiteral("zh-cn")},
    };
    const QJsonObject audio{
        {QStringLiteral("format"), QStringLiteral("pcm")},
        {QStringLiteral("sample_rate"), 24000},
    };
    const QJsonObject params{
        {QStringLiteral("text"), QString()},
        {QStringLiteral("speaker"), speaker},
        {QStringLiteral("audio_params"), audio},
        {QStringLiteral("additions"), QString::fromUtf8(compactJSON(additions))},
    };
    return compactJSON(QJsonObject{{QStringLiteral("req_params"), params}});
}

QByteArray sentencePayload(const QString& sentence)
{
    return compactJSON(QJsonObject{{QStringLiteral("req_params"), QJsonObject{{QStringLiteral("text"), sentence}}}});
}

std::optional<ClientRequest> parseRequest(const QByteArray& bytes)
{
    if (bytes.size() < 4 || uchar(bytes.at(1)) != 0x14) return std::nullopt;
    const qsizetype headerSize = qsizetype(uchar(bytes.at(0)) & 0x0F) * 4;
    if (headerSize < 4 || headerSize > bytes.size()) return std::nullopt;
    Reader reader(bytes, headerSize);
    const auto event = reader.int32();
    if (!event) return std::nullopt;
    ClientRequest out;
    out.event = *event;
    if (carriesSessionID(*event)) {
        const auto id = reader.sized();
        if (!id) return std::nullopt;
        out.sessionID = QString::fromUtf8(*id);
    }
    auto payload = reader.sized();
    if (!payload) return std::nullopt;
    out.payload = *payload;
    return out;
}

QByteArray response(int messageType, qint32 event, const QByteArray& identifier, const QByteArray& payload)
{
    QByteArray out;
    out.append(char(0x11));
    out.append(char(((messageType & 0x0F) << 4) | 0x04));
    out.append(char(0x10));
    out.append(char(0x00));
    appendInt32(out, event);
    appendSized(out, identifier);
    appendSized(out, payload);
    return out;
}

QByteArray errorResponse(qint32 code, const QByteArray& payload)
{
    QByteArray out("\x11\xF0\x10\x00", 4);
    appendInt32(out, code);
    appendSized(out, payload);
    return out;
}

} // namespace VolcengineBidirectionalTTSProtocol
