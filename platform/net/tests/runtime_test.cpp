/*
 * Checks that the runtime runs blocking jobs away from its tasks, that shutdown frees waiting
 * tasks, and that signals reach a task through a listener. The tasks go through run_task, except
 * where one must be left waiting.
 */
#include "platform/net/src/runtime.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <csignal>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/net/src/channel_await.h"
#include "platform/net/src/signals.h"
#include "platform/net/tests/run_task.h"

namespace {

using net::Task;
using net_test::run_task;

TEST(Runtime, RunsBlockingWorkOnThePoolAndResumesTheTask) {
    net::Runtime runtime({.threads = 2, .blocking_threads = 2});
    auto [task_thread, job_thread, back_thread] = run_task(
        runtime, [&]() -> Task<std::tuple<std::thread::id, std::thread::id, std::thread::id>> {
            auto before = std::this_thread::get_id();
            auto job = co_await net::run_blocking(runtime.blocking_pool(),
                                                  [] { return std::this_thread::get_id(); });
            co_return std::tuple(before, job, std::this_thread::get_id());
        }());
    // The two task threads are not compared with each other, as the task may resume on either
    // runtime thread.
    EXPECT_NE(job_thread, task_thread);
    EXPECT_NE(job_thread, back_thread);

    // An exception from the job must cross from the pool thread into the awaiting task.
    auto thrown = run_task(runtime, [&]() -> Task<std::string> {
        try {
            co_await net::run_blocking(runtime.blocking_pool(),
                                       []() -> int { throw std::runtime_error("job failed"); });
        } catch (const std::runtime_error& e) {
            co_return e.what();
        }
        co_return "nothing thrown";
    }());
    EXPECT_EQ(thrown, "job failed");
}

// A task still waiting when the runtime stops is destroyed with what it holds; nothing hangs.
TEST(Runtime, ShutdownReleasesTasksThatStillWait) {
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watch = held;
    auto [tx, rx] = net::make_channel<int>();
    std::atomic<bool> waiting = false;
    {
        net::Runtime runtime;
        // Unlike run_task, spawn returns at once, so the lambda captures nothing: its arguments
        // live in the coroutine's frame, and the two references outlive the runtime.
        net::spawn(runtime.io().get_executor(),
                   [](std::shared_ptr<int> keep, net::Receiver<int>& rx,
                      std::atomic<bool>& waiting) -> Task<void> {
                       waiting = true;
                       co_await net::receive(rx);
                       (void)keep;
                   }(std::move(held), rx, waiting));
        while (!waiting) std::this_thread::yield();
        runtime.shutdown();
        // `held` was moved into the task, so an expired pointer proves that the frame was
        // destroyed.
        EXPECT_TRUE(watch.expired());
    }
    // The sender outlives the runtime; sending to the abandoned wait is harmless.
    EXPECT_TRUE(tx.send(1));
}

TEST(SignalListener, DeliversASignalRaisedBeforeTheWait) {
    net::Runtime runtime;
    net::SignalListener listener(runtime.io().get_executor(), {SIGUSR1, SIGUSR2});
    // The listener must exist by now, since the default action of SIGUSR2 ends the process.
    std::raise(SIGUSR2);
    EXPECT_EQ(run_task(runtime, listener.next()), SIGUSR2);
    std::jthread later([] { std::raise(SIGUSR1); });
    EXPECT_EQ(run_task(runtime, listener.next()), SIGUSR1);
}

}  // namespace
