#pragma once

#include "platform/NetworkPathMonitor.h"

// The test reports path changes with `simulate`.
class FakeNetworkPathMonitor : public NetworkPathMonitor {
public:
    void start(std::function<void(bool)> onUpdate) override
    {
        m_onUpdate = std::move(onUpdate);
        started = true;
    }
    void cancel() override
    {
        cancelled = true;
        m_onUpdate = {};
    }
    void simulate(bool satisfied)
    {
        if (m_onUpdate) m_onUpdate(satisfied);
    }

    bool started = false;
    bool cancelled = false;

private:
    std::function<void(bool)> m_onUpdate;
};
