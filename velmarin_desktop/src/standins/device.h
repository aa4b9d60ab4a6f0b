// Stand-in until the Jade device transport is built: device ids and the commands and events that
// the application core passes between the model and the transport.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/base/bytes.h"

namespace velmarin_wallet::device {

struct DeviceId {
    std::uint64_t value = 0;
    friend auto operator<=>(const DeviceId&, const DeviceId&) = default;
};

namespace command {
struct Open {
    std::string name;
};
struct Write {
    base::Bytes bytes;
};
struct Close {};
}  // namespace command
using Command = std::variant<command::Open, command::Write, command::Close>;

namespace event {
struct Opened {};
struct Read {
    base::Bytes bytes;
};
struct Closed {
    std::string error;
};
}  // namespace event
using Event = std::variant<event::Opened, event::Read, event::Closed>;

}  // namespace velmarin_wallet::device
