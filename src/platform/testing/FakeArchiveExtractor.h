#pragma once

#include "platform/ArchiveExtractor.h"

#include <functional>
#include <vector>

// Lays out whatever the test says an archive holds.
class FakeArchiveExtractor : public ArchiveExtractor {
public:
    Result<Unit, QString> extract(const QString& archivePath, const QString& destination) override
    {
        extracted.push_back({archivePath, destination});
        if (!behaviour) return Result<Unit, QString>::success({});
        return behaviour(archivePath, destination);
    }

    std::function<Result<Unit, QString>(const QString& archivePath, const QString& destination)> behaviour;
    std::vector<std::pair<QString, QString>> extracted;
};
