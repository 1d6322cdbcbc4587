#pragma once

#include <functional>

// Reports whether the default route can carry traffic ("satisfied").
class NetworkPathMonitor {
public:
    virtual ~NetworkPathMonitor() = default;
    // `onUpdate` runs on any thread, once for the current state when it is
    // known and again on every change. A monitor without a reachability
    // source never calls it.
    virtual void start(std::function<void(bool satisfied)> onUpdate) = 0;
    // No update follows.
    virtual void cancel() = 0;
};
