// A channel for exactly one value: the sender gives it once, or drops out and the receiver learns
// that nothing will come. Awaitable through "platform/net/src/channel_await.h", like a channel.
#pragma once

#include <optional>
#include <utility>

#include "platform/net/src/channel.h"

namespace net {

template <class T>
class OneshotSender {
public:
    explicit OneshotSender(Sender<T> sender) : sender_(std::move(sender)) {}

    // Gives the value; false when the receiver is gone. The sender is used up either way.
    bool send(T value) && {
        VM_ASSERT(sender_.has_value(), "a one-shot sends once");
        // Sent and used up under one lock: a receiver that takes the value at once must already
        // see that nothing more will come.
        Sender<T> sender = std::move(*sender_);
        sender_.reset();
        return std::move(sender).send_last(std::move(value));
    }

    // Whether the receiver is gone, so that the value would be dropped.
    bool is_closed() const { return !sender_ || sender_->is_closed(); }

private:
    std::optional<Sender<T>> sender_;
};

template <class T>
class OneshotReceiver {
public:
    using Item = T;

    explicit OneshotReceiver(Receiver<T> receiver) : receiver_(std::move(receiver)) {}

    std::optional<T> try_receive() { return receiver_.try_receive(); }
    ReceiveStatus status() const { return receiver_.status(); }
    // Blocks until the value comes, or the sender is gone without giving one (nothing).
    std::optional<T> receive_blocking() { return receiver_.receive_blocking(); }
    ReceiveStatus notify_when_ready(std::move_only_function<void()> wake) {
        return receiver_.notify_when_ready(std::move(wake));
    }
    void cancel_notify() { receiver_.cancel_notify(); }

private:
    Receiver<T> receiver_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot() {
    auto [sender, receiver] = make_channel<T>();
    return {OneshotSender<T>(std::move(sender)), OneshotReceiver<T>(std::move(receiver))};
}

}  // namespace net
