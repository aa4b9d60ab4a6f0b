// The messages of a websocket connection. Apart from the client itself, so that code which only
// passes messages along needs no Asio.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "platform/base/src/bytes.h"

namespace net::ws {

// The message types have constructors on purpose: GCC 12 miscompiles aggregate temporaries
// inside a co_await expression (`co_await c.send(Text{"x"})` frees memory it does not own), and a
// constructor makes such calls safe.
struct Text {
    Text() = default;
    explicit Text(std::string text) : data(std::move(text)) {}
    std::string data;
    friend bool operator==(const Text&, const Text&) = default;
};
struct Binary {
    Binary() = default;
    explicit Binary(base::Bytes bytes) : data(std::move(bytes)) {}
    base::Bytes data;
    friend bool operator==(const Binary&, const Binary&) = default;
};
struct Ping {
    Ping() = default;
    explicit Ping(base::Bytes bytes) : data(std::move(bytes)) {}
    base::Bytes data;  // at most 125 bytes
    friend bool operator==(const Ping&, const Ping&) = default;
};
struct Pong {
    Pong() = default;
    explicit Pong(base::Bytes bytes) : data(std::move(bytes)) {}
    base::Bytes data;  // at most 125 bytes
    friend bool operator==(const Pong&, const Pong&) = default;
};
using Message = std::variant<Text, Binary, Ping, Pong>;

}  // namespace net::ws
