#pragma once

#include <QDateTime>

#include <functional>

// "Now" for everything that expires (codes, tokens, rate windows); tests
// pass their own.
using ServerClock = std::function<QDateTime()>;

inline ServerClock systemClock()
{
    return [] { return QDateTime::currentDateTimeUtc(); };
}
