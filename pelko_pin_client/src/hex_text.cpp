/*
 * Decodes a JSON string of hex in full before it assigns `out`, so a failed read leaves the
 * caller's bytes as they were.
 */
#include "pelko_pin_client/src/hex_text.h"

#include "pelko_pin_client/src/error.h"
#include "platform/base/src/hex.h"

namespace pelko_pin_client {

bool read_hex_text(codec::json::Reader& r, base::Bytes& out) {
    std::string_view text;
    if (!r.read_string_view(text, kHexExpected)) return false;
    auto bytes = base::from_hex(text);
    if (!bytes) return r.fail_value(error::hex_error_text(bytes.error()));
    out = std::move(*bytes);
    return true;
}

}  // namespace pelko_pin_client
