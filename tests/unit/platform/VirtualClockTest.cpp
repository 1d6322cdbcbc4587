#include "platform/testing/VirtualClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class VirtualClockTest : public ::testing::Test {
protected:
    std::shared_ptr<VirtualClock> clock = VirtualClock::create();
    std::shared_ptr<MainQueue> main = clock->mainQueue();
    std::vector<std::string> ran;

    std::function<void()> record(std::string name)
    {
        return [this, name] { ran.push_back(name + "@" + std::to_string(qRound(clock->elapsed() * 1000))); };
    }
};

TEST_F(VirtualClockTest, RunsByDueTimeThenPostingOrder)
{
    auto serial = clock->makeSerialQueue(QStringLiteral("volcengine.asr.client.queue"));
    clock->after(main, 0.5, record("a"));
    clock->after(serial, 0.1, record("b"));
    clock->after(main, 0.5, record("c"));
    main->post(record("d"));
    serial->post(record("e"));
    EXPECT_TRUE(ran.empty()) << "nothing runs before the test advances the clock";
    clock->advance(1.0);
    EXPECT_EQ(ran, (std::vector<std::string>{"d@0", "e@0", "b@100", "a@500", "c@500"}));
    EXPECT_DOUBLE_EQ(clock->elapsed(), 1.0);
}

TEST_F(VirtualClockTest, AdvanceStopsExactlyAtItsTarget)
{
    clock->after(main, 2.0, record("late"));
    clock->advance(1.999);
    EXPECT_TRUE(ran.empty());
    clock->advance(0.001);
    EXPECT_EQ(ran, (std::vector<std::string>{"late@2000"}));
}

TEST_F(VirtualClockTest, NowFollowsTheTimeline)
{
    const QDateTime start = clock->now();
    clock->after(main, 0.25, [&] { EXPECT_EQ(start.msecsTo(clock->now()), 250); });
    clock->advance(3.0);
    EXPECT_EQ(start.msecsTo(clock->now()), 3000);
    EXPECT_DOUBLE_EQ(clock->secondsSince(start), 3.0);
}

TEST_F(VirtualClockTest, CancelledItemsNeverRun)
{
    Cancelable first = clock->after(main, 1.0, record("first"));
    Cancelable second;
    // An item may cancel another that is due at the same moment.
    clock->after(main, 0.5, [&] { second.cancel(); });
    second = clock->after(main, 0.5, record("second"));
    first.cancel();
    EXPECT_EQ(clock->pendingCount(), 2u);  // the canceller and "second"
    clock->advance(2.0);
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(first.isCancelled());
    EXPECT_EQ(clock->pendingCount(), 0u);
}

TEST_F(VirtualClockTest, ItemsScheduledFromItemsRunInTheSameAdvance)
{
    clock->after(main, 1.0, [&] {
        ran.push_back("outer@1000");
        clock->after(main, 0.5, record("timer"));
        main->post(record("posted"));
    });
    clock->after(main, 1.2, record("between"));
    clock->advance(2.0);
    EXPECT_EQ(ran, (std::vector<std::string>{"outer@1000", "posted@1000", "between@1200", "timer@1500"}));
}

TEST_F(VirtualClockTest, ItemsBeyondTheTargetWaitForTheNextAdvance)
{
    clock->after(main, 1.0, [&] { clock->after(main, 1.0, record("chained")); });
    clock->advance(1.5);
    EXPECT_TRUE(ran.empty());
    clock->advance(0.5);
    EXPECT_EQ(ran, (std::vector<std::string>{"chained@2000"}));
}

TEST_F(VirtualClockTest, RunPendingRunsOnlyWhatIsDueNow)
{
    main->post(record("now"));
    clock->after(main, 0.001, record("soon"));
    clock->runPending();
    EXPECT_EQ(ran, (std::vector<std::string>{"now@0"}));
}

TEST_F(VirtualClockTest, QueuesOutlivingTheClockDoNothing)
{
    auto serial = clock->makeSerialQueue(QStringLiteral("q"));
    clock.reset();
    main->post([] { FAIL() << "ran without a clock"; });
    serial->post([] { FAIL() << "ran without a clock"; });
}

} // namespace
