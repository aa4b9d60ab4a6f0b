// A wake-up with one stored permit, for tasks that only need to learn that something happened
// (a termination signal, say), not what or how often. It needs no Asio; a coroutine awaits it
// through net::receive of "platform/net/src/channel_await.h".
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "platform/base/src/assert.h"
#include "platform/net/src/channel.h"

namespace net {

// A notification given while a task waits goes to that task; one given while nobody waits is
// kept as the permit, and several given before the next wait collapse into that one permit,
// which the wait takes. Safe from any thread; one wait at a time.
class Notify {
public:
    using Item = std::monostate;

    // Wakes the waiting task, or keeps the permit for the next wait.
    void notify_one() {
        std::move_only_function<void()> wake;
        {
            std::lock_guard lock(mutex_);
            if (waiter_) {
                wake = std::exchange(waiter_, {});
                handed_ = true;
            } else {
                permit_ = true;
            }
        }
        if (wake) wake();
    }

    // Whether a permit is kept that nobody has taken yet.
    bool has_permit() const {
        std::lock_guard lock(mutex_);
        return permit_;
    }

    // Whether a task waits now.
    bool has_waiter() const {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(waiter_);
    }

    // The receiver hooks of channel_await.h. Taking an item takes the notification handed to the
    // waiter, else the permit; the notification never finishes.
    std::optional<Item> try_receive() {
        std::lock_guard lock(mutex_);
        if (std::exchange(handed_, false) || std::exchange(permit_, false)) return Item{};
        return std::nullopt;
    }
    ReceiveStatus status() const {
        std::lock_guard lock(mutex_);
        return handed_ || permit_ ? ReceiveStatus::Ready : ReceiveStatus::Empty;
    }
    ReceiveStatus notify_when_ready(std::move_only_function<void()> wake) {
        std::lock_guard lock(mutex_);
        if (handed_ || permit_) return ReceiveStatus::Ready;
        VM_ASSERT(!waiter_, "one wait at a time");
        waiter_ = std::move(wake);
        return ReceiveStatus::Empty;
    }
    void cancel_notify() {
        std::move_only_function<void()> dropped;
        std::lock_guard lock(mutex_);
        dropped = std::exchange(waiter_, {});
    }

private:
    mutable std::mutex mutex_;
    bool permit_ = false;
    // A notification given to the waiting task, which it takes when it resumes; a wait that gave
    // up before taking it leaves it to the next one.
    bool handed_ = false;
    std::move_only_function<void()> waiter_;
};

}  // namespace net
