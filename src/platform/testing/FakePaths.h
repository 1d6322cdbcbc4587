#pragma once

#include "platform/Paths.h"

// Every folder below one root, laid out like a Linux home.
class FakePaths : public Paths {
public:
    explicit FakePaths(QString root) : m_root(std::move(root)) {}

    QString home() const override { return m_root; }
    QString logFolder() const override { return m_root + QStringLiteral("/.local/state/Voxbee"); }
    QString applicationSupport() const override { return m_root + QStringLiteral("/.local/share/local.qmr.voxbee"); }
    QString desktop() const override { return m_root + QStringLiteral("/Desktop"); }
    QString documents() const override { return m_root + QStringLiteral("/Documents"); }
    QString temporary() const override { return m_root + QStringLiteral("/tmp"); }

private:
    QString m_root;
};
