#include "platform/linux/QtMainQueue.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/QtSerialQueue.h"

#include "support/TestHelpers.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

TEST(QtQueuesTest, SerialQueueRunsInOrderOnItsOwnThread)
{
    auto queue = std::make_shared<QtSerialQueue>(QStringLiteral("volcengine.asr.client.queue"));
    std::mutex m;
    std::vector<int> order;
    std::atomic<QThread*> ranOn{nullptr};
    for (int i = 0; i < 200; ++i) {
        queue->post([&, i] {
            ranOn = QThread::currentThread();
            std::lock_guard lock(m);
            order.push_back(i);
        });
    }
    ASSERT_TRUE(TestHelpers::waitUntil([&] {
        std::lock_guard lock(m);
        return order.size() == 200;
    }));
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[size_t(i)], i);
    EXPECT_EQ(ranOn.load(), queue->thread());
    EXPECT_NE(ranOn.load(), QThread::currentThread());
    EXPECT_EQ(queue->thread()->objectName(), QStringLiteral("volcengine.asr.client.queue"));
}

TEST(QtQueuesTest, DestroyingASerialQueueFinishesWhatWasPosted)
{
    std::atomic<int> done{0};
    {
        QtSerialQueue queue(QStringLiteral("q"));
        for (int i = 0; i < 50; ++i) queue.post([&] { ++done; });
    }
    EXPECT_EQ(done.load(), 50);
}

TEST(QtQueuesTest, MainQueueBringsWorkBackToTheMainThread)
{
    auto main = std::make_shared<QtMainQueue>();
    QtSerialQueue worker(QStringLiteral("worker"));
    std::atomic<QThread*> ranOn{nullptr};
    worker.post([&] { main->post([&] { ranOn = QThread::currentThread(); }); });
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return ranOn.load() != nullptr; }));
    EXPECT_EQ(ranOn.load(), QCoreApplication::instance()->thread());
}

TEST(QtQueuesTest, SchedulerFiresOnTheGivenQueueUnlessCancelled)
{
    QtScheduler scheduler;
    auto main = std::make_shared<QtMainQueue>();
    auto serial = std::make_shared<QtSerialQueue>(QStringLiteral("timers"));
    std::atomic<int> fired{0};
    std::atomic<bool> cancelledRan{false};
    std::atomic<QThread*> serialRanOn{nullptr};

    const QDateTime start = scheduler.now();
    scheduler.after(main, 0.05, [&] { ++fired; });
    scheduler.after(serial, 0.02, [&] {
        serialRanOn = QThread::currentThread();
        ++fired;
    });
    Cancelable cancelled = scheduler.after(main, 0.03, [&] { cancelledRan = true; });
    cancelled.cancel();
    // Scheduling from another thread works too.
    serial->post([&] { scheduler.after(main, 0.01, [&] { ++fired; }); });

    ASSERT_TRUE(TestHelpers::waitUntil([&] { return fired.load() == 3; }));
    EXPECT_GE(start.msecsTo(scheduler.now()), 50);
    TestHelpers::waitUntil([] { return false; }, 80);
    EXPECT_FALSE(cancelledRan.load());
    EXPECT_EQ(serialRanOn.load(), serial->thread());
}

} // namespace
