#include "platform/Settings.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace {

std::optional<qint64> toInteger(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) return std::nullopt;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return std::nullopt;
        return qint64(d);
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        // The native format keeps everything as text.
        const QString s = v.toString().trimmed();
        bool ok = false;
        const qint64 i = s.toLongLong(&ok);
        if (ok) return i;
        if (s == QLatin1String("true")) return 1;
        if (s == QLatin1String("false")) return 0;
        const double d = s.toDouble(&ok);
        if (ok && std::isfinite(d) && d < 9.2e18 && d > -9.2e18) return qint64(d);
        return std::nullopt;
    }
    default: {
        bool ok = false;
        const qint64 i = v.toLongLong(&ok);
        if (ok) return i;
        return std::nullopt;
    }
    }
}

} // namespace

std::optional<qint64> Settings::optionalInteger(const QString& key) const
{
    return toInteger(value(key));
}

std::optional<bool> Settings::optionalBool(const QString& key) const
{
    const QVariant v = value(key);
    if (!v.isValid() || v.isNull()) return std::nullopt;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("yes")) return true;
        if (s == QLatin1String("false") || s == QLatin1String("no")) return false;
    }
    if (auto i = toInteger(v)) return *i != 0;
    return std::nullopt;
}

std::optional<double> Settings::optionalDouble(const QString& key) const
{
    const QVariant v = value(key);
    if (!v.isValid() || v.isNull()) return std::nullopt;
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? 1.0 : 0.0;
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    if (ok && std::isfinite(d)) return d;
    const double d2 = v.toDouble(&ok);
    if (ok && std::isfinite(d2)) return d2;
    return std::nullopt;
}

std::optional<QString> Settings::string(const QString& key) const
{
    const QVariant v = value(key);
    if (!v.isValid() || v.isNull()) return std::nullopt;
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return v.toString();
    default:
        return std::nullopt;
    }
}

std::optional<QList<qint64>> Settings::integerArray(const QString& key) const
{
    const QVariant v = value(key);
    if (!v.isValid() || v.isNull()) return std::nullopt;
    QVariantList items;
    if (v.typeId() == QMetaType::QVariantList) {
        items = v.toList();
    } else if (v.typeId() == QMetaType::QStringList) {
        for (const QString& s : v.toStringList()) items.append(s);
    } else if (v.typeId() == QMetaType::QString) {
        // A one-element list comes back from the native format as a bare value.
        items.append(v);
    } else {
        return std::nullopt;
    }
    QList<qint64> out;
    for (const QVariant& item : items) {
        if (auto i = toInteger(item)) out.append(*i);
    }
    return out;
}

void Settings::setIntegerArray(const QString& key, const QList<qint64>& values)
{
    QVariantList list;
    for (qint64 v : values) list.append(QVariant::fromValue(v));
    setValue(key, list);
}
