#include "platform/testing/VirtualClock.h"

#include <QTimeZone>

#include <cmath>

namespace {

class VirtualQueue : public SerialQueue {
public:
    VirtualQueue(std::weak_ptr<VirtualClock> clock, QString label) : m_clock(std::move(clock)), m_label(std::move(label)) {}
    void post(std::function<void()> work) override
    {
        if (auto clock = m_clock.lock()) clock->enqueue(std::move(work));
    }
    QString label() const override { return m_label; }

private:
    std::weak_ptr<VirtualClock> m_clock;
    QString m_label;
};

class VirtualMainQueue : public MainQueue {
public:
    explicit VirtualMainQueue(std::weak_ptr<VirtualClock> clock) : m_clock(std::move(clock)) {}
    void post(std::function<void()> work) override
    {
        if (auto clock = m_clock.lock()) clock->enqueue(std::move(work));
    }
    QString label() const override { return QStringLiteral("main"); }

private:
    std::weak_ptr<VirtualClock> m_clock;
};

qint64 toMicros(double seconds)
{
    if (!(seconds > 0)) return 0;
    return qint64(std::llround(seconds * 1e6));
}

} // namespace

std::shared_ptr<VirtualClock> VirtualClock::create(QDateTime start)
{
    return std::shared_ptr<VirtualClock>(new VirtualClock(std::move(start)));
}

QDateTime VirtualClock::defaultStart()
{
    return QDateTime(QDate(2026, 3, 2), QTime(9, 41, 7, 318));
}

VirtualClock::VirtualClock(QDateTime start) : m_start(std::move(start)) {}

std::shared_ptr<MainQueue> VirtualClock::mainQueue()
{
    std::lock_guard lock(m_mutex);
    if (!m_main) m_main = std::make_shared<VirtualMainQueue>(weak_from_this());
    return m_main;
}

std::shared_ptr<SerialQueue> VirtualClock::makeSerialQueue(const QString& label)
{
    return std::make_shared<VirtualQueue>(weak_from_this(), label);
}

void VirtualClock::enqueue(std::function<void()> work, double delay, Cancelable handle)
{
    std::lock_guard lock(m_mutex);
    m_items.emplace(std::make_pair(m_nowMicros + toMicros(delay), m_sequence++), Item{std::move(work), std::move(handle)});
}

Cancelable VirtualClock::after(std::shared_ptr<Queue>, double seconds, std::function<void()> work)
{
    // Every virtual queue runs on the test thread, so the queue only matters
    // for ordering, which the single timeline already gives.
    Cancelable handle = Cancelable::make();
    enqueue(std::move(work), seconds, handle);
    return handle;
}

QDateTime VirtualClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_start.addMSecs(m_nowMicros / 1000);
}

double VirtualClock::elapsed() const
{
    std::lock_guard lock(m_mutex);
    return m_nowMicros / 1e6;
}

std::size_t VirtualClock::pendingCount() const
{
    std::lock_guard lock(m_mutex);
    std::size_t n = 0;
    for (const auto& [key, item] : m_items) {
        if (!item.handle.isValid() || !item.handle.isCancelled()) ++n;
    }
    return n;
}

void VirtualClock::advance(double seconds)
{
    std::unique_lock lock(m_mutex);
    const qint64 target = m_nowMicros + toMicros(seconds);
    while (!m_items.empty() && m_items.begin()->first.first <= target) {
        auto node = m_items.extract(m_items.begin());
        m_nowMicros = std::max(m_nowMicros, node.key().first);
        Item item = std::move(node.mapped());
        if (item.handle.isValid() && item.handle.isCancelled()) continue;
        lock.unlock();
        item.work();
        lock.lock();
    }
    m_nowMicros = std::max(m_nowMicros, target);
}
