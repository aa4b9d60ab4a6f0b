#include "velmarin_api/src/chain_values.h"

namespace velmarin_api::detail {

bool read_script(codec::json::Reader& r, Script& script) {
    std::string_view text;
    if (!r.read_string_view(text, "a hex string")) return false;
    auto bytes = base::from_hex(text);
    if (!bytes) return r.fail_value(bytes.error().what());
    script.bytes = std::move(*bytes);
    return true;
}

// Any Liquid network: the reader does not know which one the session is on.
bool read_address(codec::json::Reader& r, LiquidAddress& address) {
    std::string_view text;
    if (!r.read_string_view(text, "a string")) return false;
    auto parsed = elements::Address::parse(text);
    if (!parsed) return r.fail_value(parsed.error().what());
    address = LiquidAddress(std::move(*parsed));
    return true;
}

}  // namespace velmarin_api::detail
