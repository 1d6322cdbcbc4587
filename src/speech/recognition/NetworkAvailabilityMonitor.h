#pragma once

#include "platform/NetworkPathMonitor.h"
#include "platform/Queue.h"

#include <memory>
#include <mutex>

// Whether there is a network, for choosing the recogniser at the start of a
// recording. Updates land on "voxbee.network-availability"; `available()` may
// be read from any thread. Until the first update the network counts as
// available.
class NetworkAvailabilityMonitor {
public:
    NetworkAvailabilityMonitor(std::shared_ptr<NetworkPathMonitor> monitor, SerialQueueFactory& queues);
    ~NetworkAvailabilityMonitor();

    NetworkAvailabilityMonitor(const NetworkAvailabilityMonitor&) = delete;
    NetworkAvailabilityMonitor& operator=(const NetworkAvailabilityMonitor&) = delete;

    bool available() const;

private:
    struct State {
        mutable std::mutex lock;
        bool available = true;
    };
    std::shared_ptr<NetworkPathMonitor> m_monitor;
    std::shared_ptr<SerialQueue> m_queue;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
