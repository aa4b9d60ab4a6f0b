/*
 * Exercises the channel and its relatives (weak sender, oneshot, notify, delay queue) with real
 * threads and runtimes. In most tests a coroutine run through run_task plays one side and a
 * std::jthread the other, with an atomic flag or a poll of has_waiter() to order the two. Tasks
 * wait through net::receive or net::wait_until, while blocking and polling reads are made straight
 * from the test's thread. The coroutine lambdas capture locals by reference, which holds because
 * run_task blocks until the task is done.
 */
#include "platform/net/src/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "platform/net/src/channel_await.h"
#include "platform/net/src/delay_queue.h"
#include "platform/net/src/notify.h"
#include "platform/net/src/oneshot.h"
#include "platform/net/src/weak_sender.h"
#include "platform/net/tests/run_task.h"

namespace {

using namespace std::chrono_literals;
using net::Task;
using net_test::run_task;

struct Item {
    int producer;
    int sequence;
};

TEST(Channel, DeliversEveryItemOfManyProducersInEachProducersOrder) {
    constexpr int kProducers = 8;
    constexpr int kItems = 2000;
    // The same load is read once by a task and once by a plain blocking thread, as the two ways of
    // waiting must give the same order and the same end.
    for (bool from_task : {true, false}) {
        net::Runtime runtime({.threads = 3, .blocking_threads = 1});
        auto [tx, rx] = net::make_channel<Item>();
        std::vector<std::jthread> producers;
        for (int p = 0; p < kProducers; ++p) {
            // Each thread owns a copy of the sender, so the channel stays open until the slowest
            // producer has finished.
            producers.emplace_back([p, sender = tx] {
                for (int i = 0; i < kItems; ++i) ASSERT_TRUE(sender.send(Item{p, i}));
            });
        }
        // The consumer ends when the last producer's copy of the sender is gone.
        { auto drop = std::move(tx); }
        // A producer seen for the first time starts at 0, which is also its first sequence number.
        std::map<int, int> next;
        bool in_order = true;
        auto take = [&](const Item& item) {
            // Only the order within one producer counts, not the mix between them. If producer 3's
            // item 2 came right after its item 0, next[3] would be 1 and in_order would turn false
            // for good.
            in_order = in_order && next[item.producer] == item.sequence;
            ++next[item.producer];
        };
        if (from_task) {
            // The closure is a temporary that the coroutine still refers to. It lives to the end
            // of this full expression, and run_task returns only when the task has finished.
            run_task(runtime, [&]() -> Task<void> {
                while (auto item = co_await net::receive(rx)) take(*item);
            }());
        } else {
            while (auto item = rx.receive_blocking()) take(*item);
        }
        EXPECT_TRUE(in_order) << (from_task ? "task" : "thread");
        // The order check can't notice items missing at a producer's end, so the totals are
        // checked as well.
        for (int p = 0; p < kProducers; ++p) EXPECT_EQ(next[p], kItems) << p;
    }
}

TEST(Channel, AWaitingReceiveEndsWhenTheChannelCloses) {
    enum class How { LastSenderDropped, ReceiverClosed };
    for (How how : {How::LastSenderDropped, How::ReceiverClosed}) {
        net::Runtime runtime;
        auto [tx, rx] = net::make_channel<int>();
        // Held in an optional so that the closer thread can destroy the last sender at a moment of
        // its choosing.
        std::optional<net::Sender<int>> sender(std::move(tx));
        std::atomic<bool> waiting = false;
        std::jthread closer([&] {
            while (!waiting) std::this_thread::yield();
            if (how == How::LastSenderDropped) {
                sender.reset();
            } else {
                rx.close();
            }
        });
        auto got = run_task(runtime, [&]() -> Task<std::optional<int>> {
            // The flag is set just before the wait begins, so the close may land shortly before or
            // after the task registers. The result must be empty either way.
            waiting = true;
            co_return co_await net::receive(rx);
        }());
        EXPECT_FALSE(got);
        // The closer may still be inside reset() or close() when the task has its answer; the join
        // comes first so that sender is not used from two threads at once.
        closer.join();
        if (how == How::ReceiverClosed) {
            EXPECT_FALSE(sender->send(1));
        }
    }
}

TEST(Channel, ItemsSentBeforeTheEndAreStillDelivered) {
    auto [tx, rx] = net::make_channel<int>();
    tx.send(1);
    tx.send(2);
    // Closing refuses new items but keeps the queued ones: 3 is turned away, 1 and 2 still come
    // out, and only then does the receiver report the end.
    rx.close();
    EXPECT_FALSE(tx.send(3));
    EXPECT_TRUE(tx.is_closed());
    EXPECT_EQ(rx.try_receive(), 1);
    EXPECT_EQ(rx.receive_blocking(), 2);
    EXPECT_EQ(rx.receive_blocking(), std::nullopt);
    EXPECT_EQ(rx.status(), net::ReceiveStatus::Finished);
}

TEST(Channel, SendingToADroppedReceiverFails) {
    // A move-only item type also shows that sending needs no copy.
    auto [tx, rx] = net::make_channel<std::unique_ptr<int>>();
    { auto drop = std::move(rx); }
    EXPECT_FALSE(tx.send(std::make_unique<int>(1)));
    EXPECT_TRUE(tx.is_closed());
}

// A wait that loses a race, or runs out of time, must leave the item that comes later in the
// channel, and must let the next wait register.
TEST(Channel, AnAbandonedWaitLosesNothing) {
    using namespace boost::asio::experimental::awaitable_operators;
    net::Runtime runtime;
    auto [tx, rx] = net::make_channel<int>();
    auto outcome = run_task(runtime, [&]() -> Task<std::vector<int>> {
        std::vector<int> seen;
        auto raced = co_await (net::receive(rx) || net::sleep_for(20ms));
        // Index 1 means that the sleep won, as nothing has been sent yet.
        seen.push_back(static_cast<int>(raced.index()));
        auto timed = co_await net::wait_until(rx, std::chrono::steady_clock::now() + 20ms);
        seen.push_back(timed == net::WaitStatus::TimedOut ? -1 : -2);
        tx.send(7);
        // With 7 already queued the receive has to win long before the ten seconds are over. A 7
        // swallowed by one of the two abandoned waits would show up as -3, or as run_task's own
        // time limit.
        auto again = co_await (net::receive(rx) || net::sleep_for(10s));
        seen.push_back(again.index() == 0 ? *std::get<0>(again) : -3);
        co_return seen;
    }());
    EXPECT_EQ(outcome, (std::vector<int>{1, -1, 7}));
}

TEST(Channel, AWaitEndsAsSoonAsAnItemIsSent) {
    net::Runtime runtime;
    auto [tx, rx] = net::make_channel<int>();
    std::atomic<bool> waiting = false;
    // The thread sends through a copy, so the outer tx keeps the channel open after the thread
    // ends.
    std::jthread sender([&, tx = tx] {
        while (!waiting) std::this_thread::yield();
        tx.send(5);
    });
    const auto start = std::chrono::steady_clock::now();
    auto status = run_task(runtime, [&]() -> Task<net::WaitStatus> {
        waiting = true;
        // The deadline lies beyond run_task's default bound of 10 seconds, so a missed wake-up
        // aborts the test instead of passing for a late success.
        co_return co_await net::wait_until(rx, std::chrono::steady_clock::now() + 60s);
    }());
    EXPECT_EQ(status, net::WaitStatus::Ready);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    // wait_until only reports that something is there; the item itself stays queued until it is
    // received.
    EXPECT_EQ(rx.try_receive(), 5);
}

// Each item is sent only once the task has taken the one before, so each send meets a task that
// is just starting its wait, on a runtime of several threads. A task off a strand loses such a
// wake-up now and then (the cut of its timer runs on another thread before its wait begins) and
// waits for ever.
TEST(Channel, ASendThatMeetsAWaitAsItBeginsWakesIt) {
    constexpr int kItems = 20'000;
    net::Runtime runtime({.threads = 4, .blocking_threads = 1});
    auto [tx, rx] = net::make_channel<int>();
    std::atomic<int> taken = 0;
    std::jthread sender([&, tx = std::move(tx)] {
        for (int i = 0; i < kItems; ++i) {
            // Lock step with the task: after item 0 is taken, `taken` is 1, the loop for i = 0
            // ends and item 1 goes out while the task is on its way to its next wait.
            tx.send(i);
            while (taken.load() <= i) std::this_thread::yield();
        }
    });
    auto received = run_task(
        runtime,
        [&]() -> Task<int> {
            int count = 0;
            while (count < kItems) {
                auto item = co_await net::receive(rx);
                if (!item || *item != count) break;
                // Counted only after the item has been checked, since this store is what lets the
                // sender go on.
                taken = ++count;
            }
            co_return count;
        }(),
        std::chrono::seconds(60));
    sender.join();
    EXPECT_EQ(received, kItems);
}

// Notifications given before the wait are one permit; a notification from another thread wakes
// a task that already waits.
TEST(Notify, KeepsOnePermitForTheNextWait) {
    using namespace boost::asio::experimental::awaitable_operators;
    net::Runtime runtime;
    net::Notify notify;
    // Nobody waits yet, so both calls must fold into a single permit.
    notify.notify_one();
    notify.notify_one();
    auto first = run_task(runtime, [&]() -> Task<std::size_t> {
        // Index 0 stands for the notification and 1 for the sleep. The long sleep is only a
        // fallback; the permit should end the wait at once.
        auto raced = co_await (net::receive(notify) || net::sleep_for(10s));
        co_return raced.index();
    }());
    EXPECT_EQ(first, 0u);
    EXPECT_FALSE(notify.has_permit()) << "two notifications before the wait are one permit";

    auto second = run_task(runtime, [&]() -> Task<std::size_t> {
        // Here the sleep is meant to win, so it is kept short.
        auto raced = co_await (net::receive(notify) || net::sleep_for(20ms));
        co_return raced.index();
    }());
    EXPECT_EQ(second, 1u) << "no permit is left after the first wait";

    // Polling has_waiter() makes sure that the notification meets a registered task, which must
    // receive it directly and leave no permit behind.
    std::jthread notifier([&] {
        while (!notify.has_waiter()) std::this_thread::yield();
        notify.notify_one();
    });
    auto third = run_task(runtime, [&]() -> Task<std::size_t> {
        auto raced = co_await (net::receive(notify) || net::sleep_for(10s));
        co_return raced.index();
    }());
    EXPECT_EQ(third, 0u);
    EXPECT_FALSE(notify.has_permit());
}

// The first of two quick notifications goes to the task that waits, the second stays as the
// permit, however soon the task resumes.
TEST(Notify, GivesAWaitingTaskItsOwnNotification) {
    net::Runtime runtime;
    net::Notify notify;
    std::jthread notifier([&] {
        while (!notify.has_waiter()) std::this_thread::yield();
        notify.notify_one();
        notify.notify_one();
    });
    run_task(runtime, [&]() -> Task<void> { co_await net::receive(notify); }());
    // The task can resume after the first notification, before the second is given. Without the
    // join the permit might be checked too early.
    notifier.join();
    EXPECT_TRUE(notify.has_permit());
}

TEST(WeakSender, NeitherKeepsTheChannelOpenNorSendsOnceTheLastSenderIsGone) {
    auto [tx, weak, rx] = net::make_channel_with_weak_sender<int>();
    // The optional lets the test drop the only strong sender at a chosen point below.
    auto strong = std::make_optional(std::move(tx));
    EXPECT_TRUE(weak.send(1));
    {
        // A sender made from the weak one keeps the channel open only while it lives.
        auto upgraded = weak.upgrade();
        ASSERT_TRUE(upgraded.has_value());
        // From here `upgraded` alone keeps the channel open.
        strong.reset();
        EXPECT_EQ(rx.status(), net::ReceiveStatus::Ready);
        EXPECT_TRUE(upgraded->send(2));
    }
    // The last strong sender is gone with the block, yet both items sent before that are still
    // delivered.
    EXPECT_EQ(rx.try_receive(), 1);
    EXPECT_EQ(rx.try_receive(), 2);
    EXPECT_EQ(rx.status(), net::ReceiveStatus::Finished);
    EXPECT_FALSE(weak.upgrade().has_value());
    EXPECT_FALSE(weak.send(3));
    // The refused send must not have left an item behind or reopened the channel.
    EXPECT_EQ(rx.status(), net::ReceiveStatus::Finished);
}

TEST(WeakSender, FailsOnceTheReceiverIsGone) {
    auto [tx, weak, rx] = net::make_channel_with_weak_sender<int>();
    { auto dropped = std::move(rx); }
    // The strong sender tx is still alive, so both failures come from the missing receiver alone.
    EXPECT_FALSE(weak.send(1));
    EXPECT_FALSE(weak.upgrade().has_value());
}

TEST(Oneshot, GivesItsValueOrTellsThatNoneWillCome) {
    net::Runtime runtime;
    {
        auto [tx, rx] = net::make_oneshot<std::string>();
        // send is called on an rvalue, which uses the sender up; the lambda is mutable so that its
        // captured sender can be moved from.
        std::jthread giver([tx = std::move(tx)]() mutable { std::move(tx).send("done"); });
        auto got = run_task(runtime, [&]() -> Task<std::optional<std::string>> {
            co_return co_await net::receive(rx);
        }());
        EXPECT_EQ(got, "done");
        EXPECT_EQ(rx.status(), net::ReceiveStatus::Finished);
    }
    {
        auto [tx, rx] = net::make_oneshot<std::string>();
        // The sender is destroyed with the thread's closure without having sent, so the receiver
        // learns that no value will come.
        std::jthread dropper([tx = std::move(tx)] {});
        dropper.join();
        EXPECT_EQ(rx.receive_blocking(), std::nullopt);
    }
    {
        auto [tx, rx] = net::make_oneshot<int>();
        { auto drop = std::move(rx); }
        EXPECT_TRUE(tx.is_closed());
        EXPECT_FALSE(std::move(tx).send(1));
    }
}

TEST(DelayQueue, GivesOutWhatIsDueInDeadlineThenInsertionOrder) {
    using Clock = std::chrono::steady_clock;
    // Times are passed in by hand, so the test never sleeps and does not depend on the real clock.
    const Clock::time_point t0{};
    net::DelayQueue<std::string> queue;
    EXPECT_EQ(queue.next_deadline(), std::nullopt);
    queue.insert("two", t0 + 2s);
    queue.insert("one", t0 + 1s);
    // Shares its deadline with "one" and was inserted later, so it must come out second.
    queue.insert("one again", t0 + 1s);
    queue.insert("zero", t0);
    EXPECT_EQ(queue.next_deadline(), t0);
    // A deadline equal to the given time already counts as due.
    EXPECT_EQ(queue.pop_expired(t0), (std::vector<std::string>{"zero"}));
    EXPECT_EQ(queue.pop_expired(t0 + 999ms), std::vector<std::string>{});
    EXPECT_EQ(queue.next_deadline(), t0 + 1s);
    // One call gives out everything that is due, sorted by deadline and not by insertion: "two"
    // went in first but comes last.
    EXPECT_EQ(queue.pop_expired(t0 + 5s), (std::vector<std::string>{"one", "one again", "two"}));
    EXPECT_TRUE(queue.empty());
}

}  // namespace
