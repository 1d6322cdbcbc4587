#pragma once

#include "platform/Queue.h"
#include "platform/Scheduler.h"

#include <QDateTime>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

// Drives the main queue, every serial queue and the scheduler of a test from
// one virtual timeline. Nothing runs until the test calls `advance()` (or
// `runPending()`); then every item that falls due runs, in order of due time
// and, for equal times, in the order it was posted, on the calling thread.
class VirtualClock : public Scheduler, public SerialQueueFactory, public std::enable_shared_from_this<VirtualClock> {
public:
    static std::shared_ptr<VirtualClock> create(QDateTime start = defaultStart());
    static QDateTime defaultStart();

    std::shared_ptr<MainQueue> mainQueue();
    std::shared_ptr<SerialQueue> makeSerialQueue(const QString& label) override;

    Cancelable after(std::shared_ptr<Queue> queue, double seconds, std::function<void()> work) override;
    QDateTime now() const override;
    double elapsed() const;  // seconds since the start

    // Moves time forward by `seconds`, running everything due up to then,
    // including items scheduled by the items it runs.
    void advance(double seconds);
    // Runs everything due now.
    void runPending() { advance(0); }
    std::size_t pendingCount() const;

    // Queue work at the current time; used by the virtual queues.
    void enqueue(std::function<void()> work, double delay = 0, Cancelable handle = {});

private:
    explicit VirtualClock(QDateTime start);

    struct Item {
        std::function<void()> work;
        Cancelable handle;
    };
    QDateTime m_start;
    mutable std::mutex m_mutex;
    qint64 m_nowMicros = 0;
    quint64 m_sequence = 0;
    std::map<std::pair<qint64, quint64>, Item> m_items;
    std::shared_ptr<MainQueue> m_main;
};
