// A value written as the hexadecimal digits of its consensus encoding (a transaction, in practice).
#pragma once

#include <concepts>

#include "platform/base/src/bytes.h"
#include "platform/base/src/hex.h"
#include "platform/codec/src/json/dispatch.h"

namespace velmarin_types::hex_encoded {

// A type with a consensus encoding: `consensus_encode(value)`, found beside the type, gives its
// bytes.
template <class T>
concept ConsensusEncodable = requires(const T& value) {
    { consensus_encode(value) } -> std::convertible_to<base::Bytes>;
};

// Written only: the records that carry one are requests. No reader exists, so a result record
// cannot hold one by mistake.
template <ConsensusEncodable T>
struct HexEncoded {
    T value;
};

// A JSON string of the lower-case hexadecimal digits of the encoding.
template <class T>
void write_json(codec::json::Writer& w, const HexEncoded<T>& encoded) {
    w.string(base::to_hex(consensus_encode(encoded.value)));
}

}  // namespace velmarin_types::hex_encoded
