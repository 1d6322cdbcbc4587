#pragma once

#include <QString>

// Why an update could not be installed; `description()` is the user's text.
class SoftwareUpdateError {
public:
    enum class Kind {
        downloadFailed,
        unzipFailed,
        signatureInvalid,
        installPreparationFailed,
        invalidUpdateInfo,
        sizeMismatch,
        checksumMismatch,
        appNotFound,
        invalidBundle,
        appLocationNotWritable,
        translocatedApp,
    };

    static SoftwareUpdateError downloadFailed(QString detail) { return {Kind::downloadFailed, std::move(detail)}; }
    static SoftwareUpdateError unzipFailed(QString detail) { return {Kind::unzipFailed, std::move(detail)}; }
    static SoftwareUpdateError signatureInvalid(QString detail) { return {Kind::signatureInvalid, std::move(detail)}; }
    static SoftwareUpdateError installPreparationFailed(QString detail)
    {
        return {Kind::installPreparationFailed, std::move(detail)};
    }
    static SoftwareUpdateError of(Kind kind) { return {kind, {}}; }

    Kind kind() const { return m_kind; }
    QString detail() const { return m_detail; }
    QString description() const;

    bool operator==(const SoftwareUpdateError&) const = default;

private:
    SoftwareUpdateError(Kind kind, QString detail) : m_kind(kind), m_detail(std::move(detail)) {}
    Kind m_kind;
    QString m_detail;
};
