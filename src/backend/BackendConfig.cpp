#include "backend/BackendConfig.h"

#include "platform/BundleInfo.h"

namespace BackendConfig {

QUrl baseURL(const BundleInfo& bundle)
{
    if (const auto text = bundle.string(QStringLiteral("BackendBaseURL"))) {
        const QUrl url(*text, QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty()) return url;
    }
    return QUrl(QString::fromLatin1(kLocalDefault));
}

QUrl baseURL()
{
    return baseURL(BundleInfo::main());
}

QUrl endpoint(const QUrl& base, const QString& path)
{
    QUrl url(base);
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    return url;
}

QUrl endpoint(const QString& path)
{
    return endpoint(baseURL(), path);
}

std::optional<QUrl> voiceURL(const QUrl& base, const QString& path)
{
    if (!base.isValid()) return std::nullopt;
    QUrl url(base);
    url.setScheme(base.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    // The whole path is replaced; a path prefix of the base is not kept.
    url.setPath(QStringLiteral("/v1/voice/") + path);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    return url;
}

std::optional<QUrl> voiceURL(const QString& path)
{
    return voiceURL(baseURL(), path);
}

} // namespace BackendConfig
