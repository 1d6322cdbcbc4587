#include "voice/TranscriptionUpload.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

namespace TranscriptionUpload {

QUrl endpointUrl(const QUrl& base)
{
    QUrl url = base;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("audio/transcriptions"));
    return url;
}

QByteArray newBoundary()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return "voxbee-" + QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

QByteArray contentType(const QByteArray& boundary)
{
    return "multipart/form-data; boundary=" + boundary;
}

QByteArray multipartBody(const QByteArray& boundary, const QByteArray& wav, const QString& model,
                         const QString& language)
{
    const QByteArray delimiter = "--" + boundary + "\r\n";
    auto field = [&](const char* name, const QString& value) -> QByteArray {
        return delimiter + "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value.toUtf8() + "\r\n";
    };
    QByteArray body;
    body.reserve(wav.size() + 512);
    body += field("model", model);
    body += field("language", language);
    body += delimiter;
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"utterance.wav\"\r\n";
    body += "Content-Type: audio/wav\r\n\r\n";
    body += wav;
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

std::optional<QString> transcribedText(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument reply = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !reply.isObject()) return std::nullopt;
    const QJsonValue text = reply.object().value(QStringLiteral("text"));
    if (!text.isString()) return std::nullopt;
    // Whisper starts its segments with a space.
    return text.toString().trimmed();
}

} // namespace TranscriptionUpload
