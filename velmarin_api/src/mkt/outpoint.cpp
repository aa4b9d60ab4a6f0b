/*
 * Converts an outpoint between its struct and its text form, on which both JSON directions rest:
 * reading goes through parse and writing through to_string. The debug form is built separately and
 * carries no prefix.
 */
#include "velmarin_api/src/mkt/outpoint.h"

#include <fmt/format.h>

#include <charconv>

#include "platform/base/src/hex.h"
#include "velmarin_api/src/hash_n.h"

namespace velmarin_api::mkt {
namespace {

constexpr std::string_view kPrefix = "[elements]";

}  // namespace

std::expected<OutPoint, std::string> OutPoint::parse(std::string_view text) {
    if (text.starts_with(kPrefix)) text.remove_prefix(kPrefix.size());
    // The split is at the first colon, so in "TXID:1:2" the index part is "1:2", which the end
    // check below refuses.
    auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::unexpected("invalid outpoint: missing `:`");
    OutPoint outpoint;
    auto txid = detail::decode_reversed_hex(text.substr(0, colon), outpoint.txid.bytes);
    if (!txid) return std::unexpected("invalid outpoint txid: " + txid.error().what());
    // Decimal digits only: no sign, no space, nothing after them.
    std::string_view index = text.substr(colon + 1);
    auto [end, ec] = std::from_chars(index.data(), index.data() + index.size(), outpoint.vout);
    // An empty index or 4294967296 sets ec, while "7x" parses as 7 and is caught only because end
    // stops before the x.
    if (ec != std::errc{} || end != index.data() + index.size()) {
        return std::unexpected("invalid outpoint: the output index is not a 32-bit number");
    }
    return outpoint;
}

std::string OutPoint::to_string() const {
    return fmt::format("{}{}:{}", kPrefix, base::to_hex_reversed(txid.span()), vout);
}

bool read_json(codec::json::Reader& r, OutPoint& outpoint) {
    std::string_view text;
    if (!r.read_string_view(text, "a string")) return false;
    auto parsed = OutPoint::parse(text);
    if (!parsed) return r.fail_value(parsed.error());
    // Assigned only after a full parse, so a failed read leaves the caller's value as it was.
    outpoint = *parsed;
    return true;
}

void write_json(codec::json::Writer& w, const OutPoint& outpoint) {
    w.string(outpoint.to_string());
}

void write_debug(codec::json::DebugWriter& d, const OutPoint& outpoint) {
    d.text(fmt::format("OutPoint {{ txid: {}, vout: {} }}",
                       base::to_hex_reversed(outpoint.txid.span()), outpoint.vout));
}

}  // namespace velmarin_api::mkt
