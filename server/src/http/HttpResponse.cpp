#include "http/HttpResponse.h"

#include <QJsonDocument>

HttpResponse HttpResponse::json(int status, const QJsonObject& object)
{
    HttpResponse r;
    r.status = status;
    r.addHeader("Content-Type", "application/json; charset=utf-8");
    r.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return r;
}

HttpResponse HttpResponse::error(int status, const QString& message, std::optional<int> retryAfterSeconds)
{
    QJsonObject envelope{{QStringLiteral("error"), message}};
    if (retryAfterSeconds) envelope.insert(QStringLiteral("retryAfterSeconds"), *retryAfterSeconds);
    HttpResponse r = json(status, envelope);
    if (retryAfterSeconds) r.addHeader("Retry-After", QByteArray::number(*retryAfterSeconds));
    return r;
}

HttpResponse HttpResponse::error(int status)
{
    return error(status, defaultMessage(status));
}

QString HttpResponse::defaultMessage(int status)
{
    switch (status) {
    case 400:
        return QStringLiteral("请求格式不正确。");
    case 401:
        return QStringLiteral("登录已过期，请重新登录。");
    case 404:
        return QStringLiteral("没有这个接口。");
    case 405:
        return QStringLiteral("这个接口不支持该请求方法。");
    case 408:
        return QStringLiteral("请求超时，请重试。");
    case 413:
        return QStringLiteral("请求内容太大。");
    case 417:
        return QStringLiteral("不支持的 Expect 请求头。");
    case 421:
        return QStringLiteral("这个服务不接受发往该主机名的请求。");
    case 429:
        return QStringLiteral("请求有点频繁，请稍后再试。");
    case 431:
        return QStringLiteral("请求头太大。");
    case 500:
        return QStringLiteral("服务器内部错误，请稍后再试。");
    case 501:
        return QStringLiteral("不支持的传输编码。");
    case 502:
        return QStringLiteral("上游服务暂时不可用，请稍后再试。");
    case 503:
        return QStringLiteral("服务暂时不可用，请稍后再试。");
    case 505:
        return QStringLiteral("不支持的 HTTP 版本。");
    default:
        return QStringLiteral("请求失败（%1）。").arg(status);
    }
}

QByteArray HttpResponse::reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 417:
        return "Expectation Failed";
    case 421:
        return "Misdirected Request";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Status";
    }
}
