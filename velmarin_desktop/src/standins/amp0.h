// Stand-in until the AMP0 session is built: the session's request ids, events and effects that
// the application core routes, and a session that has no connection and answers nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velmarin_wallet/timer_mng.h"
#include "velmarin_wallet/ws_mng.h"

namespace velmarin_wallet::amp0 {

using ReqId = std::uint64_t;

struct AddressInfo {
    std::string address;
    std::uint32_t pointer = 0;
};

namespace event {
struct Address {
    ReqId req_id = 0;
    std::expected<AddressInfo, std::string> result;
};
struct Connected {};
}  // namespace event
using Event = std::variant<event::Connected, event::Address>;

namespace input {
struct Ws {
    ws_mng::WsId ws;
    ws_mng::Event event;
};
struct Timer {
    timer_mng::TimerId timer;
};
}  // namespace input
using Input = std::variant<input::Ws, input::Timer>;

namespace effect {
struct Ws {
    ws_mng::WsId ws;
    ws_mng::Command command;
};
struct StartTimer {
    timer_mng::TimerId timer;
    timer_mng::Duration duration;
};
struct Event {
    amp0::Event event;
};
}  // namespace effect
using Effect = std::variant<effect::Ws, effect::StartTimer, effect::Event>;
using Effects = std::vector<Effect>;

class Amp0 {
public:
    void update(Input, Effects&) {}
    void request_address(ReqId, Effects&) {}
    void stop(Effects&) {}
    // The connection the session holds, if any.
    std::optional<ws_mng::WsId> ws_id() const { return ws_; }

    std::optional<ws_mng::WsId> ws_;
};

}  // namespace velmarin_wallet::amp0
