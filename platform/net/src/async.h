// What coroutine code on the runtime uses: tasks, spawning, sleeping and handing blocking work to
// the pool. This header brings in Asio; include it only where coroutines are written.
//
// GCC 12 (the compiler of this code base) miscompiles two forms in coroutines; both corrupt
// memory at run time without a warning, so write around them:
// - an aggregate temporary inside a co_await expression, `co_await f(Options{"x"})` or
//   `co_await f({"x"})`: give the type a constructor, or name the value first;
// - co_await inside the conditional operator, `c ? co_await a() : co_await b()`, which loses a
//   reference of a shared_ptr in the result: use if and else.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <type_traits>
#include <utility>

#include "platform/base/src/assert.h"

namespace net {

namespace asio = boost::asio;

// A coroutine task on the runtime.
template <class T = void>
using Task = asio::awaitable<T>;

// Starts `task` on `executor` and lets it run on its own. Errors are values in this code base, so
// an exception escaping a task is a bug: it ends the process with a log line.
template <class Executor>
void spawn(const Executor& executor, Task<void> task) {
    asio::co_spawn(executor, std::move(task), [](std::exception_ptr error) {
        if (error) base::fail("a task ended with an exception");
    });
}

// Suspends the calling task for `duration`.
inline Task<void> sleep_for(std::chrono::steady_clock::duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

namespace detail {
template <class F>
Task<std::invoke_result_t<F&>> call_in_task(F fn) {
    co_return fn();
}
}  // namespace detail

// Runs `fn` on the blocking pool and resumes the calling task on its own executor with the
// result. An exception thrown by `fn` is rethrown in the task.
template <class F>
Task<std::invoke_result_t<F&>> run_blocking(asio::thread_pool& pool, F fn) {
    return asio::co_spawn(pool, detail::call_in_task(std::move(fn)), asio::use_awaitable);
}

}  // namespace net
