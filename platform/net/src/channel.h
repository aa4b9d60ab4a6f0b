// An unbounded queue from any number of senders to one receiver, usable from plain threads and,
// through "platform/net/src/channel_await.h", from coroutines on the runtime. It needs no Asio.
//
// The channel is finished when its queue is empty and no item can come any more: every sender is
// gone, or the receiver closed it. Sending never waits.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/base/src/assert.h"

namespace net {

// What a receiver finds when it looks without waiting.
enum class ReceiveStatus {
    Ready,     // an item can be taken
    Finished,  // no item waits and none will come
    Empty,     // no item waits yet
};

namespace detail {

template <class T>
struct ChannelState {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> items;
    std::size_t senders = 0;
    bool closed = false;  // by the receiver: sends are refused from now on
    // The wake-up of one asynchronous wait, called once outside the lock when the status leaves
    // Empty.
    std::move_only_function<void()> waiter;

    ReceiveStatus status_locked() const {
        if (!items.empty()) return ReceiveStatus::Ready;
        if (closed || senders == 0) return ReceiveStatus::Finished;
        return ReceiveStatus::Empty;
    }

    // Called with the lock held after a change; hands back the wake-up to call once unlocked.
    std::move_only_function<void()> take_waiter_locked() {
        if (status_locked() == ReceiveStatus::Empty) return {};
        return std::exchange(waiter, {});
    }
};

// Runs the wake-up taken under the lock, and wakes threads blocked in receive_blocking.
template <class T>
void notify(ChannelState<T>& state, std::move_only_function<void()> wake) {
    state.changed.notify_all();
    if (wake) wake();
}

}  // namespace detail

template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    Sender(const Sender& other) : Sender(other.state_) {}
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(const Sender& other) {
        if (this != &other) *this = Sender(other);
        return *this;
    }
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Sender() { release(); }

    // Queues `item` and returns at once. Returns false, dropping the item, when the receiver has
    // closed the channel or is gone. Safe from any thread.
    bool send(T item) const {
        std::move_only_function<void()> wake;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->closed) return false;
            state_->items.push_back(std::move(item));
            wake = state_->take_waiter_locked();
        }
        detail::notify(*state_, std::move(wake));
        return true;
    }

    // Queues `item` and gives up this sender in one step, so that a receiver taking the item
    // already sees the channel finished when this was the last sender. Returns false, dropping
    // the item, when the receiver has closed the channel or is gone.
    bool send_last(T item) && {
        std::move_only_function<void()> wake;
        bool sent = false;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->closed) {
                state_->items.push_back(std::move(item));
                sent = true;
            }
            --state_->senders;
            wake = state_->take_waiter_locked();
        }
        detail::notify(*state_, std::move(wake));
        state_.reset();
        return sent;
    }

    // Whether the receiver has closed the channel or is gone.
    bool is_closed() const {
        std::lock_guard lock(state_->mutex);
        return state_->closed;
    }

private:
    void release() {
        if (!state_) return;
        std::move_only_function<void()> wake;
        {
            std::lock_guard lock(state_->mutex);
            --state_->senders;
            wake = state_->take_waiter_locked();
        }
        detail::notify(*state_, std::move(wake));
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    using Item = T;

    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            drop();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    // Closes the channel and drops what is still queued.
    ~Receiver() { drop(); }

    // Takes the next item if one waits.
    std::optional<T> try_receive() {
        std::lock_guard lock(state_->mutex);
        if (state_->items.empty()) return std::nullopt;
        T item = std::move(state_->items.front());
        state_->items.pop_front();
        return item;
    }

    ReceiveStatus status() const {
        std::lock_guard lock(state_->mutex);
        return state_->status_locked();
    }

    // Blocks the calling thread until an item comes (returned) or the channel is finished
    // (nothing). For plain threads; a coroutine awaits net::receive instead.
    std::optional<T> receive_blocking() {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return state_->status_locked() != ReceiveStatus::Empty; });
        if (state_->items.empty()) return std::nullopt;
        T item = std::move(state_->items.front());
        state_->items.pop_front();
        return item;
    }

    // Refuses further sends; items already queued can still be taken.
    void close() {
        std::move_only_function<void()> wake;
        {
            std::lock_guard lock(state_->mutex);
            state_->closed = true;
            wake = state_->take_waiter_locked();
        }
        detail::notify(*state_, std::move(wake));
    }

    // The hooks of asynchronous waits. `wake` is kept and called once, from whichever thread
    // makes an item ready or finishes the channel, unless the status is not Empty already: then
    // nothing is kept and that status is returned. One wait at a time.
    ReceiveStatus notify_when_ready(std::move_only_function<void()> wake) {
        std::lock_guard lock(state_->mutex);
        const ReceiveStatus now = state_->status_locked();
        if (now != ReceiveStatus::Empty) return now;
        VM_ASSERT(!state_->waiter, "one receive at a time");
        state_->waiter = std::move(wake);
        return ReceiveStatus::Empty;
    }
    // Drops a kept wake-up without calling it.
    void cancel_notify() {
        std::move_only_function<void()> dropped;
        std::lock_guard lock(state_->mutex);
        dropped = std::exchange(state_->waiter, {});
    }

private:
    void drop() {
        if (!state_) return;
        std::deque<T> items;
        std::move_only_function<void()> waiter;
        {
            std::lock_guard lock(state_->mutex);
            state_->closed = true;
            items.swap(state_->items);
            waiter = std::exchange(state_->waiter, {});
        }
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A new channel's two ends. Copies of the sender share it; the receiver is one.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace net
