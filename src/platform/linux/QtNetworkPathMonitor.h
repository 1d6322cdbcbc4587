#pragma once

#include "platform/NetworkPathMonitor.h"

#include <QPointer>

#include <atomic>
#include <memory>

class QObject;

// Reachability from QNetworkInformation. Unknown reachability, or a machine
// where no backend loads, counts as available: only a known disconnection
// makes the cloud services unusable. Create and start on the main thread.
class QtNetworkPathMonitor : public NetworkPathMonitor {
public:
    QtNetworkPathMonitor();
    ~QtNetworkPathMonitor() override;

    void start(std::function<void(bool satisfied)> onUpdate) override;
    void cancel() override;

    // Whether a reachability backend is loaded (from the event loop's first
    // turn after start).
    bool hasBackend() const { return m_hasBackend; }

private:
    void load(const std::function<void(bool satisfied)>& onUpdate);

    QPointer<QObject> m_context;
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
    bool m_hasBackend = false;
};
