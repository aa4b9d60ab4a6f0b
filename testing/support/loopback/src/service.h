// What the fake services of the tests share: an I/O thread of their own (apart from the runtime
// under test), a listener on 127.0.0.1, TLS from the test authority, and state that the test
// thread watches.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testing/support/test_ca/src/test_ca.h"

namespace loopback {

namespace asio = boost::asio;

// An I/O context run by one thread from construction until stop(). Destruction stops the thread
// and destroys what still waits on the context.
class ServiceThread {
public:
    ServiceThread();
    ~ServiceThread();
    // Stops and joins the thread, so that a fake can drop its sockets before the context goes.
    // Calling it again does nothing.
    void stop();
    ServiceThread(const ServiceThread&) = delete;
    ServiceThread& operator=(const ServiceThread&) = delete;

    asio::io_context& io() { return *io_; }

private:
    std::optional<asio::io_context> io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::thread thread_;
};

// The listening side of a fake: its own thread, a listener on 127.0.0.1 with a port the system
// chose and, given a certificate, a TLS context that presents it.
class Service {
public:
    using Serve = std::function<asio::awaitable<void>(asio::ip::tcp::socket)>;

    explicit Service(const std::optional<test_ca::Issued>& tls = std::nullopt);
    // Stops the thread before anything it runs can lose what it uses.
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Accepts for ever: each connection goes to `serve` as a task of its own or, when `silent`,
    // is held open and never read, for time-outs.
    void start(Serve serve, bool silent = false);

    std::uint16_t port() const;
    // The context the service runs on, for work a fake starts from the test's thread.
    asio::io_context& io() { return thread_.io(); }
    // The TLS context, or null for a plain service.
    asio::ssl::context* tls() const { return tls_.get(); }
    // "<scheme>://127.0.0.1:<port><path>", with the scheme for TLS when there is TLS.
    std::string url(std::string_view plain_scheme, std::string_view tls_scheme,
                    std::string_view path) const;

private:
    asio::awaitable<void> accept_loop(bool silent);

    std::shared_ptr<asio::ssl::context> tls_;  // outlives the streams that use it
    ServiceThread thread_;
    asio::ip::tcp::acceptor acceptor_;
    std::vector<asio::ip::tcp::socket> held_;
    Serve serve_;
};

// State that a fake changes on its thread and the test reads or waits for on its own.
template <class T>
class Observed {
public:
    void update(const std::function<void(T&)>& change) {
        {
            std::lock_guard lock(mutex_);
            change(value_);
        }
        changed_.notify_all();
    }
    T snapshot() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    // Waits until `done` holds, at most `bound`; returns whether it held.
    bool wait_for(const std::function<bool(const T&)>& done,
                  std::chrono::milliseconds bound = std::chrono::seconds(5)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return done(value_); });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    T value_{};
};

}  // namespace loopback
