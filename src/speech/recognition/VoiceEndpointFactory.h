#pragma once

#include "speech/recognition/VoiceEndpoint.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// Builds the backend's voice relay endpoints for the signed-in user. Both the
// token and the backend address are read at the moment of use, so signing
// out takes effect on the next recording.
class VoiceEndpointFactory {
public:
    // The stored "backend-session-token", or nothing when signed out.
    using TokenReader = std::function<std::optional<QString>()>;
    // The backend's base address; the bundle's by default.
    using BaseURL = std::function<QUrl()>;

    explicit VoiceEndpointFactory(TokenReader token, BaseURL base = {});

    std::optional<VoiceEndpoint> asr() const { return endpoint(QStringLiteral("asr")); }
    std::optional<VoiceEndpoint> tts() const { return endpoint(QStringLiteral("tts")); }

private:
    std::optional<VoiceEndpoint> endpoint(const QString& path) const;

    TokenReader m_token;
    BaseURL m_base;
};
