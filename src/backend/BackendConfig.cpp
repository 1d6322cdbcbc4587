#include "backend/BackendConfig.h"

#include "platform/BundleInfo.h"

#include <QStringList>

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

bool isLoopbackHost(const QString& host)
{
    const QString name = host.toLower();
    if (name == QLatin1String("localhost") || name == QLatin1String("::1") || name == QLatin1String("0:0:0:0:0:0:0:1"))
        return true;
    // 127.0.0.0/8, written as four decimal parts.
    const QStringList parts = name.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok || value < 0 || value > 255 || part.isEmpty() || part.size() > 3) return false;
    }
    return parts.first().toInt() == 127;
}

bool protectsSecrets(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) return true;
    return (scheme == QLatin1String("http") || scheme == QLatin1String("ws")) && isLoopbackHost(url.host());
}

QString insecureAddressText(const QUrl& url)
{
    return QStringLiteral("后台地址 ") + url.toString(QUrl::RemovePath | QUrl::RemoveQuery) +
           QStringLiteral(" 没有加密（不是 https），为保护账号，不会向它发送登录信息。请改用 https 地址。");
}

} // namespace BackendConfig
