// The events a websocket manager reported, kept for tests that wait for them from their own
// thread.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "velmarin_wallet/src/ws_mng.h"

namespace ws_test {

namespace ws_mng = velmarin_wallet::ws_mng;

// Relies on the order of the variant's alternatives: index 2 must be Ping, and whatever is neither
// Text, Binary nor index 2 is read as Pong. std::get throws std::bad_variant_access if that order
// changes, rather than giving a wrong text.
inline std::string describe(const ws_mng::Message& message) {
    if (const auto* text = std::get_if<ws_mng::Text>(&message)) return "Text " + text->data;
    if (const auto* binary = std::get_if<ws_mng::Binary>(&message)) {
        // Gives the size alone, so the bytes 1, 2, 3 read "Binary 3 bytes" and two messages of
        // equal length look the same.
        return fmt::format("Binary {} bytes", binary->data.size());
    }
    const auto& data = message.index() == 2 ? std::get<ws_mng::Ping>(message).data
                                            : std::get<ws_mng::Pong>(message).data;
    return std::string(message.index() == 2 ? "Ping " : "Pong ") +
           std::string(data.begin(), data.end());
}

// "Connected", "Connected wamp.2.msgpack", "Received Text hi", "ConnectFailed connection
// timeout", "Disconnected", "Disconnected WebSocket error: …".
inline std::string describe(const ws_mng::Event& event) {
    if (const auto* connected = std::get_if<ws_mng::Connected>(&event)) {
        return connected->protocol ? "Connected " + *connected->protocol : "Connected";
    }
    if (const auto* failed = std::get_if<ws_mng::ConnectFailed>(&event)) {
        return "ConnectFailed " + failed->error.what();
    }
    if (const auto* received = std::get_if<ws_mng::Received>(&event)) {
        return "Received " + describe(received->message);
    }
    // What is left after the three checks above has to be Disconnected; any other alternative
    // makes std::get throw.
    const auto& ended = std::get<ws_mng::Disconnected>(event);
    return ended.error ? "Disconnected " + ended.error->what() : "Disconnected";
}

inline std::vector<std::string> describe(const std::vector<ws_mng::Event>& events) {
    std::vector<std::string> lines;
    for (const auto& e : events) lines.push_back(describe(e));
    return lines;
}

class Events {
public:
    // The manager's callback; it must not outlive this object.
    ws_mng::Callback callback() {
        // Captures the bare `this`, which is why the object has to stay in place and outlive the
        // manager that calls it.
        return [this](ws_mng::WsId id, ws_mng::Event event) {
            {
                // The lock ends with this block, before notify_all, so a woken waiter does not
                // find the mutex still held by this thread.
                std::lock_guard lock(mutex_);
                events_.emplace_back(id, std::move(event));
            }
            changed_.notify_all();
        };
    }

    // Waits until `id` has at least `count` events.
    bool wait_for(ws_mng::WsId id, std::size_t count,
                  std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        // The count is tested before the first sleep, so events that came before the call satisfy
        // it at once. False means the bound passed with fewer than `count`.
        return changed_.wait_for(lock, bound, [&] { return count_locked(id) >= count; });
    }

    // Returns copies in order of arrival, which later events do not change.
    std::vector<ws_mng::Event> of(ws_mng::WsId id) {
        std::lock_guard lock(mutex_);
        std::vector<ws_mng::Event> out;
        for (const auto& [from, event] : events_) {
            if (from == id) out.push_back(event);
        }
        return out;
    }

    std::vector<std::pair<ws_mng::WsId, ws_mng::Event>> all() {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // Takes out the oldest event, waiting for one at most `bound`.
    std::optional<std::pair<ws_mng::WsId, ws_mng::Event>> next(
        std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, bound, [&] { return taken_ < events_.size(); })) {
            return std::nullopt;
        }
        // The entry is copied and stays in events_; just the index moves on. So of(), all() and
        // wait_for() still count events that next() has handed out.
        return events_[taken_++];
    }

private:
    // The caller must hold mutex_. The wait in wait_for meets this, since a condition variable
    // runs its predicate with the lock held.
    std::size_t count_locked(ws_mng::WsId id) const {
        std::size_t n = 0;
        for (const auto& [from, event] : events_) n += from == id;
        return n;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<ws_mng::WsId, ws_mng::Event>> events_;
    // Index of the first event next() has not returned yet. It grows after a check that it is
    // below events_.size(), so it never passes the end.
    std::size_t taken_ = 0;
};

}  // namespace ws_test
