// An output of a transaction as the market API names it: "[elements]TXID:VOUT".
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/codec/src/json/dispatch.h"
#include "velmarin_api/src/chain_values.h"

namespace velmarin_api::mkt {

struct OutPoint {
    Txid txid;
    std::uint32_t vout = 0;

    // The txid in either case of hexadecimal digits, ":", then the output index in decimal
    // digits only (no sign), below 2^32. The "[elements]" prefix may be left out.
    static std::expected<OutPoint, std::string> parse(std::string_view text);
    // Always with the prefix, the txid in lower case.
    std::string to_string() const;

    friend auto operator<=>(const OutPoint&, const OutPoint&) = default;
};

// A JSON string of the text form; a text that does not parse fails with the parser's error.
bool read_json(codec::json::Reader& r, OutPoint& outpoint);
void write_json(codec::json::Writer& w, const OutPoint& outpoint);
// `OutPoint { txid: HEX, vout: N }`.
void write_debug(codec::json::DebugWriter& d, const OutPoint& outpoint);

}  // namespace velmarin_api::mkt
