#pragma once

// What several fuzz targets share: a property check that fails the run, one
// scratch folder per process, the Qt application for targets with an event
// loop, and inputs cut into length-prefixed frames.
#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace FuzzSupport {

// A broken property is a crash, so that the fuzzer keeps the input.
inline void check(bool condition)
{
    if (!condition) std::abort();
}

// Under TMPDIR, which the test runs point at a temporary home; kept for the
// process so that a failing input can be looked at.
inline const QTemporaryDir& scratch()
{
    static const QTemporaryDir* dir = new QTemporaryDir;
    return *dir;
}

inline QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Each frame: a 2-byte big-endian length and that many bytes (fewer at the end).
inline QList<QByteArray> frames(const uint8_t* data, size_t size)
{
    QList<QByteArray> out;
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t length = (size_t(data[at]) << 8) | data[at + 1];
        at += 2;
        const size_t take = std::min(length, size - at);
        out << QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(take));
        at += take;
    }
    return out;
}

} // namespace FuzzSupport
