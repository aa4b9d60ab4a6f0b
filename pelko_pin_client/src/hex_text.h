// Hex texts inside the JSON bodies and records of the PIN client.
#pragma once

#include <string_view>

#include "platform/base/src/bytes.h"
#include "platform/codec/src/json/reader.h"

namespace pelko_pin_client {

// What the readers of hex fields expect, for their invalid-type texts.
inline constexpr std::string_view kHexExpected = "a hex-encoded string";

// Reads a JSON string of hex digits (either case) into `out`; a text that does not decode fails
// the reader with the hex decoder's message.
bool read_hex_text(codec::json::Reader& r, base::Bytes& out);

}  // namespace pelko_pin_client
