// The request/reply protocol with one Jade over the device transport, as a value without I/O:
// each call takes one input and appends the actions it leads to, which the caller carries out in
// order. One request is on the wire at a time; the others wait in arrival order.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velmarin_wallet/src/device.h"
#include "velmarin_wallet/src/jade/codec.h"
#include "velmarin_wallet/src/jade/error.h"
#include "velmarin_wallet/src/jade/protocol.h"
#include "velmarin_wallet/src/timer_mng.h"

namespace velmarin_wallet::jade {

using Duration = timer_mng::Duration;

// The short and the long time-out: most requests, and those that wait for the user.
inline constexpr Duration kShortTimeout = std::chrono::seconds(10);
inline constexpr Duration kLongTimeout = std::chrono::seconds(300);

// The caller's number of a request, handed back with its answer.
struct ReqId {
    std::uint64_t value = 0;
    friend auto operator<=>(const ReqId&, const ReqId&) = default;
};

// "ReqId(5)".
std::string debug_text(ReqId id);

// What the caller must do, in order.
namespace effect {
// The device answered the open; requests are being sent.
struct Opened {};
// Opening failed (the transport's error text); every request has been failed already.
struct Failed {
    std::string text;
};
// The device went away (the reason); every request has been failed already.
struct Closed {
    std::string text;
};
// The answer to request `id`.
struct Response {
    ReqId id;
    std::expected<protocol::Response, Error> result;
};
// A command for the device transport.
struct Device {
    device::DeviceId id;
    device::Command command;
};
// Start a one-shot timer and feed its expiry back through `update`.
struct StartTimer {
    timer_mng::TimerId id;
    Duration delay;
};
}  // namespace effect

using Effect = std::variant<effect::Opened, effect::Failed, effect::Closed, effect::Response,
                            effect::Device, effect::StartTimer>;
using Effects = std::vector<Effect>;

// What `update` takes: a device event as the transport reported it, or an expired timer.
namespace input {
struct Device {
    device::DeviceId id;
    device::Event event;
};
struct Timer {
    timer_mng::TimerId id;
};
}  // namespace input
using Input = std::variant<input::Device, input::Timer>;

// One waiting request.
struct Queued {
    protocol::Request request;
    Duration timeout;
    ReqId id;
};

// The time-out of a request of this kind: 10 s, or 300 s for those that wait for the user
// (GetMasterBlindingKey waits only when not `only_if_silent`).
Duration timeout_of(const protocol::Request& request);

class Jade {
public:
    Jade() = default;

    // Opens the device `name` under a fresh id, closing the current one first.
    void open(const std::string& name, Effects& effects);
    // Closes the device, failing every request with Disconnected. Safe when closed.
    void close(Effects& effects);
    // Queues a request with the time-out of its kind; fails it at once when closed.
    void request(ReqId id, protocol::Request request, Effects& effects);
    void request_with_timeout(ReqId id, protocol::Request request, Duration timeout,
                              Effects& effects);
    // Feeds one device event or one expired timer; events of other ids and foreign timers are
    // ignored.
    void update(Input input, Effects& effects);

    // The id of the current opening, to route the transport's events.
    std::optional<device::DeviceId> device() const { return device_; }
    bool is_open() const { return state_ == State::Open; }
    // Bytes of received values that the value decoder has read, over the manager's life.
    std::size_t decoded_bytes() const { return decoder_.decoded_bytes(); }

private:
    enum class State { Closed, Opening, Open };

    struct Pending {
        std::string current_id;  // of the request, or of the latest chunk fetch
        std::string request_id;  // under which the request itself went out
        std::string method;
        base::Bytes chunks;
        Duration timeout;
        protocol::Decoder decoder;
        ReqId id;
        timer_mng::TimerId timer;
        std::uint64_t next_chunk = 1;
    };

    void on_device(device::DeviceId id, device::Event event, Effects& effects);
    void on_timer(timer_mng::TimerId id, Effects& effects);
    void on_value(::codec::cbor::Value value, Effects& effects);
    void send_next(Effects& effects);
    std::expected<void, Error> write(const std::string& id, std::string_view method,
                                     const std::optional<::codec::cbor::Value>& params,
                                     Effects& effects);
    void request_next_chunk(std::uint64_t seqnum, std::uint64_t seqlen, Effects& effects);
    void finish_pending(std::expected<protocol::Response, Error> result, Effects& effects);
    void reset(Effects& effects);
    std::string take_message_id();

    std::optional<device::DeviceId> device_;
    codec::Decoder decoder_;
    std::deque<Queued> queue_;
    std::optional<Pending> pending_;
    std::uint64_t next_id_ = 1;
    State state_ = State::Closed;
};

}  // namespace velmarin_wallet::jade
