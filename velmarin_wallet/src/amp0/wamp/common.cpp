/*
 * Issues request ids from the process-wide counter and renders ids and dictionary values as text.
 * The two debug_text overloads call each other, so nested dictionaries and lists are written out
 * to their full depth.
 */
#include "velmarin_wallet/src/amp0/wamp/common.h"

#include "platform/base/src/overloaded.h"
#include "platform/codec/src/display.h"

namespace velmarin_wallet::amp0::wamp::common {

std::atomic<std::uint64_t> REQUEST_ID{0};

std::string to_string(WampId id) {
    return std::to_string(id.value);
}

WampId new_request_id() {
    // fetch_add returns the value before the increment, hence the + 1: a counter at 4 becomes 5
    // and 5 is issued. Relaxed order is enough because only uniqueness matters, and no other
    // memory is published through the counter.
    return WampId{REQUEST_ID.fetch_add(1, std::memory_order_relaxed) + 1};
}

std::string debug_text(const Dict& dict) {
    std::string out = "{";
    for (const auto& [key, value] : dict) {
        // A length above 1 means an entry already follows the opening brace.
        if (out.size() > 1) out += ", ";
        out += codec::quoted(key) + ": " + debug_text(value);
    }
    return out + "}";
}

std::string debug_text(const Arg& arg) {
    return std::visit(
        base::Overloaded{
            [](const arg::Uri& v) { return "Uri(" + codec::quoted(v.text) + ")"; },
            [](WampId v) { return "Id(" + to_string(v) + ")"; },
            [](const arg::Integer& v) { return "Integer(" + std::to_string(v.value) + ")"; },
            [](const arg::String& v) { return "String(" + codec::quoted(v.text) + ")"; },
            [](bool v) { return std::string(v ? "Bool(true)" : "Bool(false)"); },
            [](const Dict& v) { return "Dict(" + debug_text(v) + ")"; },
            [](const List& v) {
                std::string out = "List([";
                for (std::size_t i = 0; i < v.size(); ++i) {
                    if (i > 0) out += ", ";
                    out += debug_text(v[i]);
                }
                return out + "])";
            },
            [](const arg::None&) { return std::string("None"); },
        },
        arg.data);
}

}  // namespace velmarin_wallet::amp0::wamp::common
