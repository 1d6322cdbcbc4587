#pragma once

#include "platform/BundleInfo.h"
#include "platform/BundleManifest.h"
#include "platform/linux/Ed25519BundleVerifier.h"
#include "platform/linux/LibarchiveExtractor.h"
#include "support/TestHelpers.h"
#include "update/SoftwareUpdateManager.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

namespace UpdateFixtures {

// Runs scripts/package-bundle with these arguments; its output on failure.
inline bool packageBundle(const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("/bin/sh"),
                  QStringList{TestHelpers::sourceDir() + "/scripts/package-bundle"} + arguments);
    const bool finished = process.waitForFinished(60000);
    const QString text = QString::fromUtf8(process.readAll());
    if (output) *output = text;
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << "package-bundle " << arguments.join(' ').toStdString() << ": " << text.toStdString();
        return false;
    }
    return true;
}

// A bundle whose bin/voxbee is a small script that notes its start in
// "$VOXBEE_UPDATE_TEST_MARK" (one line with its version).
inline bool makeBundle(const QString& root, const QString& app, const QString& version, const QString& keyDir,
                       const QString& identifier = QStringLiteral("local.qmr.voxbee"))
{
    const QString program = root + "/voxbee-" + version + ".sh";
    const QByteArray script = "#!/bin/sh\necho " + version.toUtf8() + " >> \"$VOXBEE_UPDATE_TEST_MARK\"\n";
    if (!TestHelpers::writeFile(program, script)) return false;
    return packageBundle({"bundle", app, "--binary", program, "--version", version, "--identifier", identifier,
                          "--public-key", keyDir + "/update-signing-key.pem"});
}

struct ZipEntry {
    enum class Type { file, directory, symlink };
    ZipEntry(QString path, QByteArray content = {}, Type type = Type::file, QString linkTarget = {}, int mode = 0644)
        : path(std::move(path)), content(std::move(content)), type(type), linkTarget(std::move(linkTarget)), mode(mode)
    {
    }
    QString path;
    QByteArray content;
    Type type;
    QString linkTarget;
    int mode;
};

// Writes a zip archive with exactly these entries, whatever their paths say.
inline void writeZip(const QString& path, const QList<ZipEntry>& entries)
{
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    ASSERT_EQ(archive_write_open_filename(writer, QFile::encodeName(path).constData()), ARCHIVE_OK);
    for (const ZipEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        const QByteArray name = e.path.toUtf8();
        archive_entry_set_pathname(entry, name.constData());
        const QByteArray target = e.linkTarget.toUtf8();
        switch (e.type) {
        case ZipEntry::Type::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, e.content.size());
            break;
        case ZipEntry::Type::directory:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case ZipEntry::Type::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, target.constData());
            break;
        }
        archive_entry_set_perm(entry, e.mode);
        ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << name.constData();
        if (e.type == ZipEntry::Type::file) archive_write_data(writer, e.content.constData(), size_t(e.content.size()));
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
}

// Gives the entry `name` of a written zip another Unix mode (file type
// included) in the central directory, where readers take it from; the zip
// writer itself stores only files, folders and links.
inline void setZipEntryMode(const QString& path, const QByteArray& name, quint32 mode)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray data = file.readAll();
    bool found = false;
    for (qsizetype at = data.indexOf("PK\x01\x02"); at >= 0; at = data.indexOf("PK\x01\x02", at + 4)) {
        auto u16 = [&](qsizetype offset) {
            return quint16(uchar(data[at + offset]) | uchar(data[at + offset + 1]) << 8);
        };
        if (data.mid(at + 46, u16(28)) != name) continue;
        // The high half of the external attributes holds the mode.
        data[at + 40] = char(mode & 0xff);
        data[at + 41] = char((mode >> 8) & 0xff);
        found = true;
    }
    ASSERT_TRUE(found) << name.constData();
    file.seek(0);
    file.write(data);
}

// Entries for every file of a folder, their paths starting with `prefix`.
inline QList<ZipEntry> entriesOf(const QString& folder, const QString& prefix)
{
    QList<ZipEntry> entries;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        entries.append({prefix + QDir(folder).relativeFilePath(path),
                        TestHelpers::readFile(path),
                        ZipEntry::Type::file,
                        {},
                        QFileInfo(path).isExecutable() ? 0755 : 0644});
    }
    return entries;
}

inline QString sha256Of(const QByteArray& data);

// Verifies and unpacks `work`/update.zip, offered as `newVersion`, with the
// real extractor and signature check, for the bundle at `running`.
inline Result<QString, SoftwareUpdateError> prepareRealInstall(const QString& work, const QString& running,
                                                               const QString& newVersion, bool upperCaseHash = false)
{
    const QByteArray archive = TestHelpers::readFile(work + "/update.zip");
    const FileBundleInfo runningInfo(running);
    SoftwareUpdateManager::Expectation expectation;
    expectation.info.version = newVersion;
    expectation.info.bytes = archive.size();
    expectation.info.sha256 = upperCaseHash ? sha256Of(archive).toUpper() : sha256Of(archive);
    expectation.bundleIdentifier = runningInfo.bundleIdentifier();
    expectation.currentVersion = runningInfo.string("CFBundleShortVersionString").value_or("0");
    expectation.publicKeyPath = running + "/" + BundleManifest::publicKeyFile;
    LibarchiveExtractor extractor;
    Ed25519BundleVerifier verifier;
    return SoftwareUpdateManager::prepareInstall(work + "/update.zip", work, expectation, extractor, verifier);
}

inline QString sha256Of(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

} // namespace UpdateFixtures
