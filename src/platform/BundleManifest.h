#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QString>

// What an update signature covers: one line per regular file of the bundle,
// "<lower-case hex SHA-256>  <path relative to the bundle>\n", sorted by the
// path's UTF-8 bytes, the signature file itself left out. This is the output
// of `sha256sum` run in the bundle folder on the sorted file list, so the
// packaging script builds the same bytes. Links and special files are not
// allowed in a signed bundle: nothing in it may point elsewhere.
namespace BundleManifest {

// Where the Ed25519 signature of the manifest lies inside the bundle (64 raw bytes).
inline const QString signatureFile = QStringLiteral("_CodeSignature/signature");
// Where a bundle keeps the public key that later updates must be signed with.
inline const QString publicKeyFile = QStringLiteral("Resources/update-signing-key.pem");

Result<QByteArray, QString> build(const QString& bundlePath);

} // namespace BundleManifest
