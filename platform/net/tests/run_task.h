// Runs a task on a runtime and waits for its result from the test's thread, with a bound so that
// a fault shows as a failure, not a hung test.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "platform/net/src/async.h"
#include "platform/net/src/runtime.h"

namespace net_test {

template <class T>
T run_task(net::Runtime& runtime, net::Task<T> task,
           std::chrono::seconds bound = std::chrono::seconds(10)) {
    auto future = net::asio::co_spawn(net::asio::make_strand(runtime.io()), std::move(task),
                                      net::asio::use_future);
    if (future.wait_for(bound) != std::future_status::ready) {
        std::fprintf(stderr, "the task did not finish in time\n");
        std::abort();
    }
    return future.get();
}

}  // namespace net_test
