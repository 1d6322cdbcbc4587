#pragma once

#include "platform/Result.h"

#include <QString>

// Checks that an application bundle was signed by the holder of a key.
class BundleSignatureVerifier {
public:
    virtual ~BundleSignatureVerifier() = default;

    // Verifies the bundle's signature file against its manifest
    // (BundleManifest) with the public key in `publicKeyPath` (PEM). The
    // error is a short Chinese text for the user.
    virtual Result<Unit, QString> verify(const QString& bundlePath, const QString& publicKeyPath) = 0;
};
