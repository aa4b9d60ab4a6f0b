#include "velmarin_common/src/signals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "platform/base/src/log.h"
#include "platform/net/src/runtime.h"

namespace {

using namespace std::chrono_literals;
using velmarin_common::signals::TermSignal;

// Each case runs in a child process of its own, since it takes over the process's signals. A
// check that fails ends the child with the reason on standard error; a signal that kills the
// child fails the case as well, since it must exit with 0.
[[noreturn]] void fail_child(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::_Exit(3);
}

// Whether the signal's wait ends within `bound`.
bool ends_within(net::Runtime& runtime, const TermSignal& signal, std::chrono::milliseconds bound) {
    auto done = net::asio::co_spawn(runtime.io(), signal.wait(), net::asio::use_future);
    return done.wait_for(bound) == std::future_status::ready;
}

// Starts the wait, and once it is under way sends `signals` to the process.
bool ends_when_sent(net::Runtime& runtime, const TermSignal& signal,
                    std::initializer_list<int> signals) {
    auto done = net::asio::co_spawn(runtime.io(), signal.wait(), net::asio::use_future);
    for (int waited = 0; !signal.notification().has_waiter(); ++waited) {
        if (waited > 10'000) fail_child("the wait never started");
        std::this_thread::sleep_for(1ms);
    }
    for (int s : signals) ::kill(::getpid(), s);
    return done.wait_for(10s) == std::future_status::ready;
}

// Waits until the notification holds a permit, as the signal tasks run on their own.
void await_permit(const TermSignal& signal) {
    for (int waited = 0; !signal.notification().has_permit(); ++waited) {
        if (waited > 10'000) fail_child("no permit was stored");
        std::this_thread::sleep_for(1ms);
    }
}

// The scenarios, each run in a child of its own; they end the child with 0 when all is well.
[[noreturn]] void interrupt_before_the_wait() {
    net::Runtime runtime;
    const auto signal = TermSignal::create(runtime.io().get_executor());
    ::kill(::getpid(), SIGINT);
    if (!ends_within(runtime, signal, 10'000ms)) fail_child("the wait did not end");
    std::_Exit(0);
}

[[noreturn]] void terminate_then_interrupt() {
    net::Runtime runtime;
    const auto signal = TermSignal::create(runtime.io().get_executor());
    if (!ends_when_sent(runtime, signal, {SIGTERM, SIGINT})) fail_child("the wait did not end");
    await_permit(signal);
    if (!ends_within(runtime, signal, 10'000ms)) fail_child("the permit was not kept");
    if (ends_within(runtime, signal, 50ms)) fail_child("more than one permit was kept");
    std::_Exit(0);
}

[[noreturn]] void repeated_interrupts() {
    base::log::ScopedCapture capture;
    net::Runtime runtime;
    const auto signal = TermSignal::create(runtime.io().get_executor());
    for (int round = 0; round < 4; ++round) {
        if (!ends_when_sent(runtime, signal, {SIGINT})) {
            fail_child("interrupt " + std::to_string(round) + " was not reported");
        }
    }
    if (!ends_when_sent(runtime, signal, {SIGTERM})) fail_child("terminate was lost");
    runtime.shutdown();
    std::vector<std::string> lines;
    for (const auto& r : capture.sink().records()) {
        if (r.target != "velmarin_common::signals") fail_child("target " + r.target);
        if (r.level != base::log::Level::Debug) fail_child("level of " + r.message);
        lines.push_back(r.message);
    }
    const std::vector<std::string> expected{
        "received interrupt signal", "received interrupt signal", "received interrupt signal",
        "received interrupt signal", "received terminate signal"};
    if (lines != expected) fail_child("the log was:\n" + capture.sink().text());
    std::_Exit(0);
}

class TermSignalTest : public testing::Test {
protected:
    static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(TermSignalTest, AnInterruptBeforeTheWaitStillEndsIt) {
    EXPECT_EXIT(interrupt_before_the_wait(), testing::ExitedWithCode(0), "");
}

TEST_F(TermSignalTest, TerminateThenInterruptEndsTheWaitOnceAndKeepsOnePermit) {
    EXPECT_EXIT(terminate_then_interrupt(), testing::ExitedWithCode(0), "");
}

TEST_F(TermSignalTest, RepeatedInterruptsKeepBeingReported) {
    EXPECT_EXIT(repeated_interrupts(), testing::ExitedWithCode(0), "");
}

}  // namespace
