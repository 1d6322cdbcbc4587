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

// A present value must pass `fits`; missing or null is simply absent.
template <typename T, typename Fits, typename Convert>
std::optional<T> Reader::field(const QString& key, Fits fits, Convert convert)
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!fits(value)) {
        m_ok = false;
        return std::nullopt;
    }
    return convert(value);
}

std::optional<QString> Reader::optionalString(const QString& key)
{
    return field<QString>(
        key, [](const QJsonValue& v) { return v.isString(); }, [](const QJsonValue& v) { return v.toString(); });
}

std::optional<bool> Reader::optionalBool(const QString& key)
{
    return field<bool>(
        key, [](const QJsonValue& v) { return v.isBool(); }, [](const QJsonValue& v) { return v.toBool(); });
}

std::optional<qint64> Reader::optionalInteger(const QString& key)
{
    // Whole numbers that fit a 64-bit integer; 2.5 or 1e30 are not integers.
    const auto whole = [](const QJsonValue& v) {
        const double number = v.toDouble();
        return v.isDouble() && std::isfinite(number) && std::floor(number) == number && number >= -9.2e18 &&
               number <= 9.2e18;
    };
    return field<qint64>(key, whole, [](const QJsonValue& v) { return v.toInteger(qint64(v.toDouble())); });
}

std::optional<QJsonObject> Reader::optionalObject(const QString& key)
{
    return field<QJsonObject>(
        key, [](const QJsonValue& v) { return v.isObject(); }, [](const QJsonValue& v) { return v.toObject(); });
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
