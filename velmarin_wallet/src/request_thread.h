// A plain thread that serves one request line: requests queue up from any thread and the thread
// takes them one at a time, in the order sent, until the line is closed.
#pragma once

#include <optional>
#include <thread>
#include <utility>

#include "platform/base/src/assert.h"
#include "platform/net/src/channel.h"

namespace velmarin_wallet::request_thread {

template <class T>
class RequestThread {
public:
    // Runs `serve(receiver)` on a new thread; `serve` owns what it captures, and returns once the
    // receiver reports the end of the line.
    template <class Serve>
    explicit RequestThread(Serve serve) {
        auto [sender, receiver] = net::make_channel<T>();
        sender_.emplace(std::move(sender));
        thread_ =
            std::jthread([receiver = std::move(receiver), serve = std::move(serve)]() mutable {
                serve(std::move(receiver));
            });
    }

    // Queues a request and returns at once. Sending after `shutdown`, or to a thread that has
    // stopped serving, is a bug.
    void send(T request) {
        VM_ASSERT(sender_.has_value(), "must be set");
        const bool queued = sender_->send(std::move(request));
        VM_ASSERT(queued, "must be open");
    }

    // Closes the line and waits until the thread has served what was queued and ended.
    void shutdown() {
        sender_.reset();
        if (thread_.joinable()) thread_.join();
    }

    RequestThread(RequestThread&&) noexcept = default;
    RequestThread& operator=(RequestThread&&) noexcept = delete;
    // Closes the line too (the sender goes first) and waits for the thread.
    ~RequestThread() = default;

private:
    std::jthread thread_;
    // Declared after the thread, so that it is dropped (closing the line) before the thread is
    // joined.
    std::optional<net::Sender<T>> sender_;
};

}  // namespace velmarin_wallet::request_thread
