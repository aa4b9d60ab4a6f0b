/*
 * Checks a timer manager that runs on a net::Runtime and reports expired ids through a callback.
 * The tests add timers through a handle, collect the reported ids in Fired and wait there for a
 * number of them, because the callback runs apart from the test's own thread. They cover the
 * limits on delays, the firing order, an id added twice, the end of the work once the last handle
 * is gone, and ids that stay distinct across threads.
 */
#include "velmarin_wallet/src/timer_mng.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using velmarin_wallet::timer_mng::clamp_delay;
using velmarin_wallet::timer_mng::Duration;
using velmarin_wallet::timer_mng::TimerId;
using velmarin_wallet::timer_mng::TimerMng;

// The expiries a callback saw, in order. Declared before the runtime, so that it outlives the
// runtime's threads: the callback that ends a wait may still be notifying when the wait returns.
class Fired {
public:
    void add(TimerId id) {
        {
            std::lock_guard lock(mutex_);
            ids_.push_back(id);
        }
        // Notifying after the lock is released lets a woken waiter take the mutex at once.
        changed_.notify_all();
    }
    // Gives true once at least count ids are in, and false if the bound passes first. The
    // condition is tested before sleeping, so ids added before the call count as well.
    bool wait_for_count(std::size_t count, std::chrono::milliseconds bound = 5s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return ids_.size() >= count; });
    }
    // Returns a copy made under the lock, since a callback may add ids while the caller reads.
    std::vector<TimerId> ids() {
        std::lock_guard lock(mutex_);
        return ids_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<TimerId> ids_;
};

TEST(TimerMng, ShortensDelaysToAYear) {
    struct Case {
        Duration delay;
        Duration expected;
    };
    // The limit is 365 days of 86,400 s, which is 31,536,000 s: that value passes unchanged and
    // one second more is cut back to it. A negative delay becomes zero.
    const Case cases[] = {
        {0s, 0s},
        {-5s, 0s},
        {10ms, 10ms},
        {std::chrono::seconds(31'536'000), std::chrono::seconds(31'536'000)},
        {std::chrono::seconds(31'536'001), std::chrono::seconds(31'536'000)},
        {std::chrono::duration_cast<Duration>(std::chrono::years(10)),
         std::chrono::hours(24 * 365)},
    };
    for (const auto& c : cases) EXPECT_EQ(clamp_delay(c.delay), c.expected) << c.delay.count();
}

TEST(TimerMng, FiresAZeroDelayAndLaterTimersInDeadlineOrder) {
    Fired fired;
    net::Runtime runtime;
    TimerMng timers(runtime, [&](TimerId id) { fired.add(id); });
    const TimerId later = TimerId::make(), sooner = TimerId::make(), now = TimerId::make();
    // The timers are added in the reverse of their deadlines, so firing in the order of adding
    // would fail the test.
    timers.add(later, 20ms);
    timers.add(sooner, 10ms);
    timers.add(now, 0s);
    ASSERT_TRUE(fired.wait_for_count(3));
    EXPECT_EQ(fired.ids(), (std::vector<TimerId>{now, sooner, later}));
}

TEST(TimerMng, FiresAnIdAddedTwiceTwice) {
    Fired fired;
    net::Runtime runtime;
    TimerMng timers(runtime, [&](TimerId id) { fired.add(id); });
    const TimerId id = TimerId::make();
    // The second add must not replace the first: both deadlines of the same id are kept.
    timers.add(id, 1ms);
    timers.add(id, 2ms);
    ASSERT_TRUE(fired.wait_for_count(2));
    EXPECT_EQ(fired.ids(), (std::vector<TimerId>{id, id}));
}

TEST(TimerMng, EndsWithoutFiringWhenTheLastHandleIsDropped) {
    Fired fired;
    net::Runtime runtime;
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    {
        // The callback takes over the only strong reference, so watch expires when the callback is
        // destroyed. Both handles end with this scope, and the copy shows that either one reaches
        // the same callback.
        TimerMng timers(runtime, [&, alive = std::move(alive)](TimerId id) { fired.add(id); });
        TimerMng copy = timers;
        timers.add(TimerId::make(), 30ms);
        copy.add(TimerId::make(), 0ms);
        ASSERT_TRUE(fired.wait_for_count(1));
    }
    // The task ends (and lets go of its callback) without waiting for the pending timer.
    for (int k = 0; k < 200 && !watch.expired(); ++k) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(watch.expired());
    // 60 ms goes past the 30 ms deadline, so a timer that outlived its handles would have been
    // counted by now.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(fired.ids().size(), 1u);
}

TEST(TimerMng, GivesOutIdsThatNeverRepeat) {
    const TimerId first = TimerId::make();
    EXPECT_EQ(TimerId::make().value, first.value + 1);
    // There is one vector for each thread, and the outer vector has its full size before the
    // threads start, so no thread touches another's ids.
    std::vector<std::vector<TimerId>> taken(4);
    std::vector<std::thread> threads;
    for (auto& ids : taken) {
        threads.emplace_back([&ids] {
            for (int k = 0; k < 10'000; ++k) ids.push_back(TimerId::make());
        });
    }
    for (auto& t : threads) t.join();
    // A set drops repeats, so 4 times 10,000 distinct values mean that no id was given out twice.
    std::set<std::uint64_t> distinct;
    for (const auto& ids : taken) {
        for (TimerId id : ids) distinct.insert(id.value);
    }
    EXPECT_EQ(distinct.size(), 40'000u);
}

}  // namespace
