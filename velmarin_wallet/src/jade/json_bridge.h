// The two conversions of the PIN relay: the device's CBOR body to the PIN server's JSON and the
// server's JSON answer back to CBOR. JSON objects keep the order of their entries, and integers
// their full 64-bit ranges. This header brings in nlohmann's JSON: include it only where the
// relay runs.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>

#include "platform/codec/src/cbor/value.h"
#include "velmarin_wallet/src/jade/error.h"

namespace velmarin_wallet::jade::protocol {

using Json = nlohmann::ordered_json;

// Refuses integers below -2^63, NaN and infinities, non-text map keys, byte strings and tags.
// A key given twice keeps its first place and takes the later value.
std::expected<Json, Error> cbor_to_json(const ::codec::cbor::Value& value);

// Unsigned integers first, then signed, then floats; objects keep their order.
std::expected<::codec::cbor::Value, Error> json_to_cbor(const Json& value);

}  // namespace velmarin_wallet::jade::protocol
