// The failure of one Jade request: a device error reply, a malformed exchange, no reply in time,
// or no device.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace velmarin_wallet::jade {

namespace error {
// The device answered with an error reply.
struct Jade {
    std::int64_t code = 0;
    std::string message;
    friend bool operator==(const Jade&, const Jade&) = default;
};
// Params that cannot be built, a frame or result that cannot be read, a chunk out of order.
struct Protocol {
    std::string text;
    friend bool operator==(const Protocol&, const Protocol&) = default;
};
struct Timeout {
    friend bool operator==(Timeout, Timeout) = default;
};
// The device was not open, or went away before the answer.
struct Disconnected {
    friend bool operator==(Disconnected, Disconnected) = default;
};
}  // namespace error

struct Error : std::variant<error::Jade, error::Protocol, error::Timeout, error::Disconnected> {
    using variant::variant;

    static Error protocol(std::string text) { return error::Protocol{std::move(text)}; }

    // "Jade error {code}: {message}", "protocol error: {}", "request timeout", "device not open".
    std::string what() const;
    // "Jade { code: -32000, message: \"..\" }", "Protocol(\"..\")", "Timeout", "Disconnected".
    std::string debug() const;
};

}  // namespace velmarin_wallet::jade
