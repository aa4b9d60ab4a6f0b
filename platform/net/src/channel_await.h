// Awaiting channels and one-shots from coroutines on the runtime.
#pragma once

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/net/src/async.h"
#include "platform/net/src/channel.h"

namespace net {

enum class WaitStatus {
    Ready,     // an item can be taken
    Finished,  // no item waits and none will come
    TimedOut,  // the deadline passed first
};

// Waits until the receiver (a Receiver or a OneshotReceiver) has an item, is finished, or the
// deadline passes. Takes nothing out, so a wait that is cancelled (a lost race in `||`, say) can
// never lose an item. Cancellation ends the wait with asio::error::operation_aborted.
// The task must run on a strand (or a context of one thread): the wake-up cuts the timer from
// the task's executor, which must not run while the task is still starting its wait.
template <class R>
Task<WaitStatus> wait_until(R& receiver, std::chrono::steady_clock::time_point deadline) {
    // The wake-up can come from any thread; it only asks the task's own executor to cut the
    // timer short. The timer is a real pending operation of the I/O context, so a context that is
    // destroyed while the task waits takes the task down cleanly.
    struct Wait {
        explicit Wait(const asio::any_io_executor& executor) : timer(executor) {}
        asio::steady_timer timer;
        std::atomic<bool> woken = false;
    };
    auto wait = std::make_shared<Wait>(co_await asio::this_coro::executor);
    wait->timer.expires_at(deadline);
    const ReceiveStatus now = receiver.notify_when_ready([weak = std::weak_ptr<Wait>(wait)] {
        if (auto w = weak.lock()) {
            w->woken = true;
            asio::post(w->timer.get_executor(), [w] { w->timer.cancel(); });
        }
    });
    if (now == ReceiveStatus::Ready) co_return WaitStatus::Ready;
    if (now == ReceiveStatus::Finished) co_return WaitStatus::Finished;

    // However the wait ends (a cancelled task may not even start it), the wake-up is withdrawn,
    // so the next wait can register its own.
    struct Withdraw {
        R& receiver;
        ~Withdraw() { receiver.cancel_notify(); }
    } withdraw{receiver};
    boost::system::error_code ec;
    co_await wait->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (wait->woken) {
        co_return receiver.status() == ReceiveStatus::Ready ? WaitStatus::Ready
                                                            : WaitStatus::Finished;
    }
    if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
    co_return WaitStatus::TimedOut;
}

// Takes the next item, waiting as long as needed; nothing once the channel is finished.
template <class R>
Task<std::optional<typename R::Item>> receive(R& receiver) {
    while (true) {
        if (auto item = receiver.try_receive()) co_return item;
        if (receiver.status() == ReceiveStatus::Finished) co_return std::nullopt;
        co_await wait_until(receiver, std::chrono::steady_clock::time_point::max());
    }
}

}  // namespace net
