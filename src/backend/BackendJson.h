#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// Strict decoding of the backend's JSON records: a field of the wrong type
// makes the whole record undecodable, a missing or null optional field is
// simply absent, and only a JSON object is a record.
namespace BackendJson {

// The body as a JSON object; nothing when it is not valid UTF-8 JSON with an
// object at the top.
std::optional<QJsonObject> object(const QByteArray& body);

// A field read. `ok` turns false (and stays false) on a wrong type, or on a
// missing required field.
class Reader {
public:
    explicit Reader(QJsonObject object) : m_object(std::move(object)) {}

    std::optional<QString> optionalString(const QString& key);
    std::optional<bool> optionalBool(const QString& key);
    std::optional<qint64> optionalInteger(const QString& key);
    std::optional<QJsonObject> optionalObject(const QString& key);
    QString requiredString(const QString& key);
    QJsonObject requiredObject(const QString& key);

    bool ok() const { return m_ok; }

private:
    template <typename T, typename Fits, typename Convert>
    std::optional<T> field(const QString& key, Fits fits, Convert convert);

    QJsonObject m_object;
    bool m_ok = true;
};

// Compact UTF-8 JSON of an object.
QByteArray compact(const QJsonObject& object);

} // namespace BackendJson
