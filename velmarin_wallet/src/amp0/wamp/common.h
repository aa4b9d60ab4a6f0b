// The value types of WAMP messages: ids, and the arguments of dictionaries (details, options).
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace velmarin_wallet::amp0::wamp::common {

// A session, request, subscription or publication id. Shown as decimal digits.
struct WampId {
    std::uint64_t value = 0;
    friend auto operator<=>(const WampId&, const WampId&) = default;
};

std::string to_string(WampId id);

// The one counter of request ids of the process, shared by every AMP0 session, so that an id is
// never issued twice within a run: not across sessions, not across reconnections.
extern std::atomic<std::uint64_t> REQUEST_ID;

// The next request id: the counter after an atomic increment, so the first of the process is 1.
WampId new_request_id();

struct Arg;

// Received maps that repeat a key keep the later value.
using Dict = std::map<std::string, Arg>;
using List = std::vector<Arg>;

namespace arg {
struct Uri {
    std::string text;
    friend bool operator==(const Uri&, const Uri&) = default;
};
struct Integer {
    std::uint64_t value = 0;
    friend bool operator==(const Integer&, const Integer&) = default;
};
struct String {
    std::string text;
    friend bool operator==(const String&, const String&) = default;
};
struct None {
    friend bool operator==(const None&, const None&) = default;
};
}  // namespace arg

// One value of a dictionary. Which variant a value is, is not written on the wire: decoding
// takes the first that fits in this order, so it yields Uri for any text and Id for any integer,
// never String or Integer, which only the client writes.
struct Arg {
    using Data =
        std::variant<arg::Uri, WampId, arg::Integer, arg::String, bool, Dict, List, arg::None>;
    Data data;

    Arg() : data(arg::None{}) {}
    Arg(arg::Uri v) : data(std::move(v)) {}
    Arg(WampId v) : data(v) {}
    Arg(arg::Integer v) : data(v) {}
    Arg(arg::String v) : data(std::move(v)) {}
    template <std::same_as<bool> B>
    Arg(B v) : data(v) {}
    Arg(Dict v) : data(std::move(v)) {}
    Arg(List v) : data(std::move(v)) {}
    Arg(arg::None v) : data(v) {}

    friend bool operator==(const Arg&, const Arg&) = default;
};

// "Uri(\"x\")", "Id(5)", "Integer(5)", "String(\"x\")", "Bool(true)", "Dict({\"k\": …})",
// "List([…])", "None".
std::string debug_text(const Arg& arg);
std::string debug_text(const Dict& dict);

}  // namespace velmarin_wallet::amp0::wamp::common

template <>
struct fmt::formatter<velmarin_wallet::amp0::wamp::common::WampId> : fmt::formatter<std::uint64_t> {
    template <class Context>
    auto format(velmarin_wallet::amp0::wamp::common::WampId id, Context& ctx) const {
        return fmt::formatter<std::uint64_t>::format(id.value, ctx);
    }
};
