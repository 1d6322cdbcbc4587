#include "speech/recognition/VoiceEndpointFactory.h"

#include "backend/BackendConfig.h"
#include "core/AppLog.h"

VoiceEndpointFactory::VoiceEndpointFactory(TokenReader token, BaseURL base)
    : m_token(std::move(token)), m_base(base ? std::move(base) : BaseURL([] { return BackendConfig::baseURL(); }))
{
}

std::optional<VoiceEndpoint> VoiceEndpointFactory::endpoint(const QString& path) const
{
    const std::optional<QString> token = m_token ? m_token() : std::nullopt;
    if (!token || token->isEmpty()) return std::nullopt;
    const std::optional<QUrl> url = BackendConfig::voiceURL(m_base(), path);
    if (!url) return std::nullopt;
    if (!BackendConfig::protectsSecrets(*url)) {
        AppLog::log(BackendConfig::insecureAddressText(*url));
        return std::nullopt;
    }
    return VoiceEndpoint{*url, {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token}}};
}
