// The process's asynchronous runtime: one I/O context run by a few threads, where tasks
// (coroutines), timers and sockets live, and a pool of threads for blocking work (HTTP calls,
// file and database jobs). Coroutine code reaches Asio through "platform/net/src/async.h"; this
// header needs none of it.
#pragma once

#include <functional>
#include <memory>

namespace boost::asio {
class io_context;
class thread_pool;
}  // namespace boost::asio

namespace net {

struct RuntimeOptions {
    unsigned threads = 2;           // threads that run the I/O context
    unsigned blocking_threads = 4;  // threads of the blocking pool
};

class Runtime {
public:
    // Starts the threads at once.
    explicit Runtime(RuntimeOptions options = {});
    // Shuts down (see shutdown).
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::io_context& io();
    boost::asio::thread_pool& blocking_pool();

    // Runs `fn` on a runtime thread.
    void post(std::move_only_function<void()> fn);
    // Runs `job` on the blocking pool.
    void spawn_blocking(std::move_only_function<void()> job);

    // Stops the runtime threads, lets the blocking pool finish the jobs it was given, then
    // destroys what still waits on the I/O context (suspended tasks among them). Later posts are
    // dropped. Must not be called from a runtime or pool thread. Calling it again does nothing.
    void shutdown();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace net
