#pragma once

#include "platform/Cancelable.h"
#include "platform/Queue.h"

#include <QDateTime>

#include <functional>
#include <memory>

// One-shot timers and the clock they run on. `now()` and `after()` always
// agree, so a time-out measured with `now()` matches when `after()` fires.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    // Runs `work` on `queue` once `seconds` have passed, unless cancelled first.
    virtual Cancelable after(std::shared_ptr<Queue> queue, double seconds, std::function<void()> work) = 0;

    virtual QDateTime now() const = 0;

    double secondsSince(const QDateTime& moment) const { return moment.msecsTo(now()) / 1000.0; }
};
