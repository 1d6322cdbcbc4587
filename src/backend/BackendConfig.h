#pragma once

#include <QString>
#include <QUrl>

#include <optional>

class BundleInfo;

// Where the backend is. Worked out on every call; nothing is cached.
namespace BackendConfig {

// The local development backend, used when the bundle names none.
inline constexpr const char* kLocalDefault = "http://127.0.0.1:8080";

// The bundle key "BackendBaseURL" when it is a URL with a host, else the
// local default.
QUrl baseURL(const BundleInfo& bundle);
QUrl baseURL(); // of the running program's bundle

// An HTTP endpoint of the backend: `path` (starting with "/") appended to the
// base's own path without doubling a slash, so a backend behind a path
// prefix keeps it. Everything else of the base stays as it is.
QUrl endpoint(const QUrl& base, const QString& path);
QUrl endpoint(const QString& path); // on the running program's base URL

// The voice WebSocket for "asr" or "tts": ws (wss for an https base) on the
// base's host and port, path "/v1/voice/<path>".
std::optional<QUrl> voiceURL(const QUrl& base, const QString& path);
std::optional<QUrl> voiceURL(const QString& path);

// Whether a token or a sign-in code may be sent to `url`: encrypted (https,
// wss), or in clear text only to this machine itself (a loopback address).
bool protectsSecrets(const QUrl& url);
bool isLoopbackHost(const QString& host);

// Logged and shown when a secret would have gone out in clear text.
QString insecureAddressText(const QUrl& url);

} // namespace BackendConfig
