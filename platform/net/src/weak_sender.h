// A sender of a channel that does not keep it open, for work that should report to a loop only
// while the loop's owner still wants it to run.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

#include "platform/net/src/channel.h"

namespace net {

// Once every Sender of the channel is gone, the channel finishes as if this one did not exist,
// and it can no longer send.
template <class T>
class WeakSender {
public:
    explicit WeakSender(std::weak_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    // A sender of the channel while some Sender still keeps it open and the receiver has not
    // closed it; nothing otherwise. Safe from any thread.
    std::optional<Sender<T>> upgrade() const {
        auto state = state_.lock();
        if (!state) return std::nullopt;
        {
            // Held for the check, and kept counted until the new sender counts itself, so the
            // channel cannot finish in between.
            std::lock_guard lock(state->mutex);
            if (state->closed || state->senders == 0) return std::nullopt;
            ++state->senders;
        }
        Sender<T> sender(state);
        std::lock_guard lock(state->mutex);
        --state->senders;
        return sender;
    }

    // Queues `item` through a sender made for the call; false, dropping the item, when no Sender
    // keeps the channel open any more or the receiver is gone.
    bool send(T item) const {
        auto sender = upgrade();
        return sender && sender->send(std::move(item));
    }

private:
    std::weak_ptr<detail::ChannelState<T>> state_;
};

// A new channel's two ends and a weak sender of it.
template <class T>
std::tuple<Sender<T>, WeakSender<T>, Receiver<T>> make_channel_with_weak_sender() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), WeakSender<T>(state), Receiver<T>(state)};
}

}  // namespace net
