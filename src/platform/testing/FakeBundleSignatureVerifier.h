#pragma once

#include "platform/BundleSignatureVerifier.h"

#include <optional>
#include <vector>

// Accepts every bundle unless told to refuse, and records what it checked.
class FakeBundleSignatureVerifier : public BundleSignatureVerifier {
public:
    Result<Unit, QString> verify(const QString& bundlePath, const QString& publicKeyPath) override
    {
        checked.push_back({bundlePath, publicKeyPath});
        if (refusal) return Result<Unit, QString>::failure(*refusal);
        return Result<Unit, QString>::success({});
    }

    std::optional<QString> refusal;
    std::vector<std::pair<QString, QString>> checked;
};
