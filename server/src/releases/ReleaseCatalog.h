#pragma once

#include "platform/Result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// The releases folder: "latest.json" is the published update record and the
// archive it names lies beside it.
//   {"version": "1.2.4", "archive": "voxbee-1.2.4.tar.gz", "builtAt": "..."}
//     -> downloadPath "/v1/app/download/voxbee-1.2.4.tar.gz"; "bytes" and
//        "sha256" are worked out from the file (or checked when given)
//   {"version", "downloadPath": "https://...", "sha256", "bytes"}
//     -> an archive hosted elsewhere, served as it stands
// The record is read again on every request, so publishing a release is
// replacing the archive and then the record; nothing needs restarting.
class ReleaseCatalog {
public:
    enum class Problem { noRelease, invalidRecord, archiveMismatch };

    explicit ReleaseCatalog(QString folder) : m_folder(std::move(folder)) {}

    Result<QJsonObject, Problem> latest();

    // The file to send for a download name, when it is a plain file of the
    // folder (no path parts, no hidden files, nothing that leads outside).
    std::optional<QString> archivePath(const QString& name) const;

    static constexpr const char* kDownloadPrefix = "/v1/app/download/";

private:
    struct Digest {
        QString path;
        qint64 size = -1;
        QDateTime modified;
        QString sha256;
    };
    std::optional<QString> sha256Of(const QString& path);

    QString m_folder;
    Digest m_cache;
};
