#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// The user's defaults. Typed reads never fail: a missing key, or a value that
// cannot be read as the asked type, reads as absent (optional accessors) or as
// zero, false or empty (plain accessors).
class Settings {
public:
    virtual ~Settings() = default;

    virtual QVariant value(const QString& key) const = 0; // invalid when absent
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
    // Writes what is pending to storage; false when that failed (the values
    // stay readable here and are written again with the next write).
    virtual bool sync() { return true; }

    bool contains(const QString& key) const { return value(key).isValid(); }

    std::optional<qint64> optionalInteger(const QString& key) const;
    qint64 integer(const QString& key) const { return optionalInteger(key).value_or(0); }

    std::optional<bool> optionalBool(const QString& key) const;
    bool boolean(const QString& key) const { return optionalBool(key).value_or(false); }

    std::optional<double> optionalDouble(const QString& key) const;
    double doubleValue(const QString& key) const { return optionalDouble(key).value_or(0.0); }

    std::optional<QString> string(const QString& key) const;

    // Arrays of integers; entries that are not integers are skipped.
    std::optional<QList<qint64>> integerArray(const QString& key) const;

    void setInteger(const QString& key, qint64 v) { setValue(key, QVariant::fromValue(v)); }
    void setBool(const QString& key, bool v) { setValue(key, v); }
    void setDouble(const QString& key, double v) { setValue(key, v); }
    void setString(const QString& key, const QString& v) { setValue(key, v); }
    void setIntegerArray(const QString& key, const QList<qint64>& values);
};
