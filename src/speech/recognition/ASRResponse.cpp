#include "speech/recognition/ASRResponse.h"

#include <QJsonArray>

std::optional<QString> ASRResponse::text() const
{
    const QJsonValue result = payload.value(QLatin1String("result"));
    QJsonValue text;
    if (result.isObject()) {
        text = result.toObject().value(QLatin1String("text"));
    } else if (result.isArray()) {
        const QJsonArray results = result.toArray();
        if (!results.isEmpty()) text = results.first().toObject().value(QLatin1String("text"));
    }
    if (text.isString()) return text.toString();
    return std::nullopt;
}
