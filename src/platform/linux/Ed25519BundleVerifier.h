#pragma once

#include "platform/BundleSignatureVerifier.h"

// Ed25519 signatures (OpenSSL) over the bundle manifest.
class Ed25519BundleVerifier : public BundleSignatureVerifier {
public:
    Result<Unit, QString> verify(const QString& bundlePath, const QString& publicKeyPath) override;
};
