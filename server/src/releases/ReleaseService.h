#pragma once

#include "http/HttpServer.h"
#include "releases/ReleaseCatalog.h"

// GET /v1/app/latest -> the update record; GET /v1/app/download/<name> -> the archive.
class ReleaseService {
public:
    explicit ReleaseService(QString folder) : m_catalog(std::move(folder)) {}
    void registerRoutes(HttpServer& server);

private:
    ReleaseCatalog m_catalog;
};
