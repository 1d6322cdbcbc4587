#include "backend/BackendError.h"

#include "platform/HttpTransport.h"

namespace {

QString networkUnavailableText()
{
    return QStringLiteral("网络似乎不可用，请检查网络后重试。");
}

} // namespace

BackendError BackendError::server(int statusCode, QString message, std::optional<qint64> retryAfterSeconds)
{
    return BackendError(Kind::server, statusCode, std::move(message), retryAfterSeconds);
}

BackendError BackendError::network(QString description)
{
    return BackendError(Kind::network, 0, std::move(description), std::nullopt);
}

BackendError BackendError::notLoggedIn()
{
    return BackendError(Kind::notLoggedIn, 0, QString(), std::nullopt);
}

BackendError BackendError::invalidResponse()
{
    return BackendError(Kind::invalidResponse, 0, QString(), std::nullopt);
}

BackendError BackendError::insecureAddress(QString message)
{
    return BackendError(Kind::insecureAddress, 0, std::move(message), std::nullopt);
}

QString BackendError::userMessage(BackendOperation operation) const
{
    switch (m_kind) {
    case Kind::insecureAddress:
        return m_message;
    case Kind::notLoggedIn:
        return QStringLiteral("请先登录账号。");
    case Kind::invalidResponse:
        return QStringLiteral("后台返回了无法识别的数据。");
    case Kind::network:
        // The transport's own words would only confuse; they stay in the error.
        return networkUnavailableText();
    case Kind::server:
        break;
    }
    if (m_statusCode == 401) {
        // At login a 401 is the backend's verdict on the code, not an expired session.
        return operation == BackendOperation::login ? m_message : QStringLiteral("登录已过期，请重新登录。");
    }
    if (m_statusCode == 429) {
        if (m_retryAfterSeconds && *m_retryAfterSeconds >= 1) {
            return QStringLiteral("请求有点频繁，请 ") + QString::number(*m_retryAfterSeconds) +
                   QStringLiteral(" 秒后再试。");
        }
        return m_message;
    }
    if (m_statusCode >= 500) return QStringLiteral("服务暂时不可用，请稍后再试。");
    if (m_statusCode == 0) {
        if (operation == BackendOperation::voice) return QStringLiteral("增强语音暂时不可用，当前已改用系统语音。");
        if (operation == BackendOperation::chat) return QStringLiteral("回答没有生成完整，请再试一次。");
    }
    return m_message;
}

QString userMessageForTransportError(const HttpTransportError& error)
{
    if (error.kind == HttpTransportError::Kind::notConnected) return networkUnavailableText();
    return error.description;
}
