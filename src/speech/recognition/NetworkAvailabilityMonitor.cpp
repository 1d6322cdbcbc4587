#include "speech/recognition/NetworkAvailabilityMonitor.h"

NetworkAvailabilityMonitor::NetworkAvailabilityMonitor(std::shared_ptr<NetworkPathMonitor> monitor,
                                                       SerialQueueFactory& queues)
    : m_monitor(std::move(monitor)), m_queue(queues.makeSerialQueue(QStringLiteral("voxbee.network-availability")))
{
    if (!m_monitor) return;
    std::weak_ptr<State> weakState = m_state;
    std::weak_ptr<SerialQueue> weakQueue = m_queue;
    m_monitor->start([weakState, weakQueue](bool satisfied) {
        auto queue = weakQueue.lock();
        if (!queue) return;
        queue->post([weakState, satisfied] {
            if (auto state = weakState.lock()) {
                std::lock_guard guard(state->lock);
                state->available = satisfied;
            }
        });
    });
}

NetworkAvailabilityMonitor::~NetworkAvailabilityMonitor()
{
    if (m_monitor) m_monitor->cancel();
}

bool NetworkAvailabilityMonitor::available() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->available;
}
