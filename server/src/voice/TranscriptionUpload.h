#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// The request and reply of an OpenAI-compatible "audio/transcriptions"
// endpoint (hosted services, whisper.cpp's server, faster-whisper servers).
// Pure functions, so they can be tested and fuzzed without a network.
namespace TranscriptionUpload {

// `<base>/audio/transcriptions`, keeping the base's path (e.g. ".../v1").
QUrl endpointUrl(const QUrl& base);

// A fresh boundary that will not occur in any body it delimits in practice
// (128 random bits).
QByteArray newBoundary();
QByteArray contentType(const QByteArray& boundary);

// multipart/form-data with the fields "model", "language" and "file" (the
// WAV file, named utterance.wav).
QByteArray multipartBody(const QByteArray& boundary, const QByteArray& wav, const QString& model,
                         const QString& language);

// The "text" of a JSON reply (any response_format that answers JSON with a
// "text" string: json, verbose_json), trimmed; nothing when the body is not
// such a reply.
std::optional<QString> transcribedText(const QByteArray& body);

} // namespace TranscriptionUpload
