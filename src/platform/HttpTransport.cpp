#include "platform/HttpTransport.h"

namespace {

std::optional<QByteArray> findHeader(const HttpHeaders& headers, const QByteArray& name)
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return std::nullopt;
}

} // namespace

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& [key, existing] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            existing = value;
            return;
        }
    }
    headers.append({name, value});
}

std::optional<QByteArray> HttpRequest::header(const QByteArray& name) const
{
    return findHeader(headers, name);
}

std::optional<QByteArray> HttpResponse::header(const QByteArray& name) const
{
    return findHeader(headers, name);
}

// The texts the platform's URL loading shows in Chinese.
HttpTransportError HttpTransportError::notConnected()
{
    return {Kind::notConnected, QStringLiteral("似乎已断开与互联网的连接。")};
}

HttpTransportError HttpTransportError::timedOut()
{
    return {Kind::timedOut, QStringLiteral("请求超时。")};
}

HttpTransportError HttpTransportError::cancelled()
{
    return {Kind::cancelled, QStringLiteral("已取消")};
}

HttpTransportError HttpTransportError::other(QString description)
{
    return {Kind::other, std::move(description)};
}
