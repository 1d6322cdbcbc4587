#pragma once

#include "platform/FrontmostApplication.h"

// The test activates applications with `activate`; reports are synchronous,
// as if already on the main thread.
class FakeFrontmostApplication : public FrontmostApplication {
public:
    void startObserving() override
    {
        observing = true;
        ++startCount;
    }
    void stopObserving() override { observing = false; }

    void activate(const ActivatedApplication& application)
    {
        if (observing && onActivate) onActivate(application);
    }

    bool observing = false;
    int startCount = 0;
};
