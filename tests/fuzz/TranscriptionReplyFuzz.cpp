// Replies of a transcription service, as any server may send them: the
// reader gives the trimmed "text" of a JSON object, or nothing; any text the
// service could put there comes back trimmed.
#include "fuzz/FuzzSupport.h"
#include "voice/TranscriptionUpload.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

using FuzzSupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto text = TranscriptionUpload::transcribedText(body)) check(*text == text->trimmed());

    // The same bytes as the text of a well-formed reply.
    const QString said = QString::fromUtf8(body);
    const QByteArray reply =
        QJsonDocument(QJsonObject{{QStringLiteral("text"), said}, {QStringLiteral("language"), QStringLiteral("zh")}})
            .toJson(QJsonDocument::Compact);
    const auto text = TranscriptionUpload::transcribedText(reply);
    check(text && *text == said.trimmed());

    // The multipart request carries its fields whole.
    const QByteArray boundary = TranscriptionUpload::newBoundary();
    const QByteArray request = TranscriptionUpload::multipartBody(boundary, body, said, QStringLiteral("zh"));
    check(request.contains(body) && request.endsWith(QByteArray("--" + boundary + "--\r\n")));
    return 0;
}
