#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

// Information keys of the application bundle (Voxbee.app/Info.json beside
// bin/voxbee). A bare build has no bundle: every key is absent and callers
// fall back to their documented defaults.
class BundleInfo {
public:
    virtual ~BundleInfo() = default;

    // The bundle folder, or empty when the program does not run from one.
    virtual QString bundlePath() const = 0;
    virtual QJsonObject keys() const = 0;

    bool hasBundle() const { return !bundlePath().isEmpty(); }
    // The value of a key as text; absent when missing or not a string.
    std::optional<QString> string(const QString& key) const;
    // "Resources" inside the bundle, or empty without a bundle.
    QString resourcesPath() const;
    std::optional<QString> bundleIdentifier() const { return string(QStringLiteral("CFBundleIdentifier")); }

    // The bundle of the running program (found from the executable's folder
    // on first use). Tests may install their own.
    static const BundleInfo& main();
    static void setMainForTesting(std::shared_ptr<const BundleInfo> info);
};

// Reads Info.json from a given bundle folder; an unreadable or malformed file
// counts as a bundle without keys.
class FileBundleInfo : public BundleInfo {
public:
    // Reads "Info.json" of the bundle; a missing, special or larger file
    // than this gives no keys.
    static constexpr qint64 maximumInfoSize = 1024 * 1024;
    explicit FileBundleInfo(QString bundlePath);

    // The bundle the running executable belongs to: the parent of its folder,
    // when that holds Info.json.
    static QString locateFromExecutable(const QString& applicationDirPath);

    QString bundlePath() const override { return m_path; }
    QJsonObject keys() const override { return m_keys; }

private:
    QString m_path;
    QJsonObject m_keys;
};
