#include "backend/BackendJson.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringDecoder>

#include <cmath>

namespace BackendJson {

std::optional<QJsonObject> object(const QByteArray& body)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text = utf8.decode(body); // decoding happens here
    if (utf8.hasError()) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

std::optional<QString> Reader::optionalString(const QString& key)
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isString()) {
        m_ok = false;
        return std::nullopt;
    }
    return value.toString();
}

std::optional<bool> Reader::optionalBool(const QString& key)
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isBool()) {
        m_ok = false;
        return std::nullopt;
    }
    return value.toBool();
}

std::optional<qint64> Reader::optionalInteger(const QString& key)
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    const double number = value.toDouble();
    // Whole numbers that fit a 64-bit integer; 2.5 or 1e30 are not integers.
    if (!value.isDouble() || !std::isfinite(number) || std::floor(number) != number || number < -9.2e18 ||
        number > 9.2e18) {
        m_ok = false;
        return std::nullopt;
    }
    return value.toInteger(qint64(number));
}

std::optional<QJsonObject> Reader::optionalObject(const QString& key)
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isObject()) {
        m_ok = false;
        return std::nullopt;
    }
    return value.toObject();
}

QString Reader::requiredString(const QString& key)
{
    auto value = optionalString(key);
    if (!value) m_ok = false;
    return value.value_or(QString());
}

QJsonObject Reader::requiredObject(const QString& key)
{
    auto value = optionalObject(key);
    if (!value) m_ok = false;
    return value.value_or(QJsonObject());
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace BackendJson
