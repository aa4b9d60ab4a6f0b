/*
 * Runs one I/O context on its own threads, beside a separate pool for blocking jobs. A work guard
 * keeps the I/O threads inside run() while nothing is queued. The context sits in an optional, and
 * its emptiness marks the runtime as shut down.
 */
#include "platform/net/src/runtime.h"

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <optional>
#include <thread>
#include <vector>

namespace net {

namespace asio = boost::asio;

struct Runtime::Impl {
    explicit Impl(RuntimeOptions options)
        : io(std::in_place, static_cast<int>(std::max(1u, options.threads))),
          pool(std::max(1u, options.blocking_threads)),
          work(asio::make_work_guard(*io)) {
        for (unsigned i = 0; i < std::max(1u, options.threads); ++i) {
            threads.emplace_back([this] { io->run(); });
        }
    }

    std::optional<asio::io_context> io;
    asio::thread_pool pool;
    // Made before the constructor starts the threads, since run() returns at once on a context
    // without work.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::vector<std::thread> threads;
};

Runtime::Runtime(RuntimeOptions options) : impl_(std::make_unique<Impl>(options)) {}

Runtime::~Runtime() {
    shutdown();
}

asio::io_context& Runtime::io() {
    return *impl_->io;
}
asio::thread_pool& Runtime::blocking_pool() {
    return impl_->pool;
}

void Runtime::post(std::move_only_function<void()> fn) {
    if (impl_->io) asio::post(*impl_->io, std::move(fn));
}

void Runtime::spawn_blocking(std::move_only_function<void()> job) {
    asio::post(impl_->pool, std::move(job));
}

void Runtime::shutdown() {
    if (!impl_->io) return;
    impl_->work.reset();
    // Makes run() return without draining the queue, so handlers left there are not run.
    impl_->io->stop();
    for (auto& t : impl_->threads) t.join();
    impl_->threads.clear();
    // Jobs may still post to the context while they finish, so it is destroyed only after this.
    impl_->pool.join();
    // Destroying the context destroys the handlers still queued on it, suspended coroutines
    // included, which releases what they hold.
    impl_->io.reset();
}

}  // namespace net
